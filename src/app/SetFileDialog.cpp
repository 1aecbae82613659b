/*
 * Offers one open() over two kinds of dialog. The constructor settles which: either systemDialog
 * is made, or the filter, browser and window are, and the other members stay null, which the later
 * methods test. Both kinds answer asynchronously through the stored callback, after checking a
 * shared flag that tells whether this object still exists.
 */
#include "SetFileDialog.h"

#include "MessageBoxes.h"

/** The framework's dialog box, whose keyboard focus goes to the name box whenever
    the window itself would take it (as it opens, and when the display activates it).
*/
class SetFileDialog::Window : public juce::FileChooserDialogBox
{
public:
    Window (const juce::String& title, juce::FileBrowserComponent& browser, bool warn)
        : FileChooserDialogBox (title, {}, browser, warn, browser.findColour (juce::AlertWindow::backgroundColourId))
    {
        // The browser has no accessor for its name box, so it is looked up among the children.
        for (auto* child : browser.getChildren())
            if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                nameBox = editor;

        // Its own boxes (replace the file? a new folder's name) look like the program's.
        setLookAndFeel (&look.get());
    }

    ~Window() override { setLookAndFeel (nullptr); }

    void focusGained (FocusChangeType cause) override
    {
        FileChooserDialogBox::focusGained (cause);
        focusNameBox();
    }

    void focusNameBox()
    {
        // Focus can only be taken by a component that is on screen, and a read-only box would
        // swallow the typing.
        if (nameBox != nullptr && nameBox->isShowing() && ! nameBox->isReadOnly())
        {
            nameBox->grabKeyboardFocus();
            nameBox->selectAll();
        }
    }

    // The editor belongs to the browser, not to this window, so the pointer turns null if it is
    // deleted first.
    juce::Component::SafePointer<juce::TextEditor> nameBox;

private:
    juce::SharedResourcePointer<MessageBoxes::Look> look;
};

SetFileDialog::SetFileDialog (const juce::String& title,
                              const juce::File& start,
                              const juce::String& wildcard,
                              bool saving,
                              bool warnAboutOverwriting,
                              bool useSystemDialog)
    : forSaving (saving)
{
    // The system's dialog is launched later, in open(); getWindow() and getNameBox() return null
    // from here on.
    if (useSystemDialog && juce::FileChooser::isPlatformDialogAvailable())
    {
        systemDialog = std::make_unique<juce::FileChooser> (title, start, wildcard);
        return;
    }

    auto flags = (saving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                 | juce::FileBrowserComponent::canSelectFiles;
    filter = std::make_unique<juce::WildcardFileFilter> (wildcard, juce::String(), juce::String());
    // The browser keeps a plain pointer to the filter, and the window a reference to the browser.
    // Their order as members makes the window go first and the filter last.
    browser = std::make_unique<juce::FileBrowserComponent> (flags, start, filter.get(), nullptr);
    window = std::make_unique<Window> (title, *browser, saving && warnAboutOverwriting);
}

SetFileDialog::~SetFileDialog()
{
    *alive = false; // an answer still on its way finds nothing
    // The flag is cleared before this, so the modal callback that it sets off returns without
    // touching the deleted object.
    if (window != nullptr)
        window->exitModalState (0);
    window = nullptr;
}

void SetFileDialog::open (std::function<void (const juce::File&)> chosen)
{
    callback = std::move (chosen);

    if (systemDialog != nullptr)
    {
        auto flags = (forSaving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                     | juce::FileBrowserComponent::canSelectFiles;
        systemDialog->launchAsync (flags, [this, alive = alive] (const juce::FileChooser& chooser)
                                   {
                                       if (! *alive)
                                           return;
                                       // The callback is emptied before it is called, so it runs
                                       // once at most. The answer may delete this dialog, which is
                                       // why it is held in a local and nothing of the object is
                                       // used after it.
                                       if (auto answer = std::exchange (callback, nullptr))
                                           answer (chooser.getResult()); });
        return;
    }

    window->centreWithDefaultSize (nullptr);
    // The last argument is false because the unique_ptr owns the window; letting the modal state
    // delete it too would free it twice.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([this, alive = alive] (int result)
                                                                  {
                                                                      if (! *alive)
                                                                          return;
                                                                      // A result of 0 is a cancel and gives an empty file.
                                                                      // The choice is copied out before the window is
                                                                      // taken down.
                                                                      const auto file = result != 0 ? browser->getSelectedFile (0) : juce::File();
                                                                      // Ending the modal state leaves the window up: it goes now.
                                                                      window->setVisible (false);
                                                                      window->removeFromDesktop();
                                                                      if (auto answer = std::exchange (callback, nullptr))
                                                                          answer (file); }),
                             false);
    // Has to come after the modal state has made the window visible, as focusNameBox() does
    // nothing while the box is not showing.
    window->focusNameBox();
}

juce::Component* SetFileDialog::getWindow() const
{
    return window.get();
}

juce::TextEditor* SetFileDialog::getNameBox() const
{
    return window != nullptr ? window->nameBox.getComponent() : nullptr;
}
