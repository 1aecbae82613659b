#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The Save and Load dialog. Where the system has a file dialog of its own, that one;
    elsewhere the framework's dialog, built here so that a Save dialog opens with the
    proposed name in its name box, the box focused and the name selected: typing
    replaces it and Return saves. Message thread only; the dialog lives as long as
    this object (keep it until the answer came).
*/
class SetFileDialog
{
public:
    /** `start` is a folder, or a file in it whose name a Save dialog proposes.
        With `forSaving` and `warnAboutOverwriting`, choosing a file that exists asks
        first. With `useSystemDialog` false the framework's dialog is used even where
        the system has one.
    */
    SetFileDialog (const juce::String& title,
                   const juce::File& start,
                   const juce::String& wildcard,
                   bool forSaving,
                   bool warnAboutOverwriting,
                   bool useSystemDialog = true);

    ~SetFileDialog();

    /** Opens it; `chosen` is called once, with the chosen file or juce::File() when
        it was cancelled.
    */
    void open (std::function<void (const juce::File&)> chosen);

    /** The framework's dialog window and its name box (null with the system's dialog). */
    juce::Component* getWindow() const;
    juce::TextEditor* getNameBox() const;

private:
    class Window;

    std::unique_ptr<juce::FileChooser> systemDialog;
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<Window> window;
    std::function<void (const juce::File&)> callback;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    const bool forSaving;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetFileDialog)
};
