// The Save and Load commands of the main component.

#include "MainComponent.h"

#include "engine/ConfigurationFile.h"

// Carries out the Save and Load commands: a dialog picks a file, the session reads or writes it,
// and a box or a passing note tells the result. A save ends in writeConfiguration, reached
// straight from onSave when the set has a file, else through chooseConfigurationFile and
// saveChosenFile. These paths share afterSave, the close that waits for a save. A path that ends
// without writing must clear it, or a later, unrelated save would close the window.
juce::File MainComponent::dialogFolder() const
{
    const auto last = settings.lastFolder();
    return last.isDirectory() ? last : PelmoraSession::documentsFolder();
}

// handleChosen is called even when no file was chosen, with an empty File, so each handler has to
// test for that itself. Only a real choice moves the remembered folder.
void MainComponent::chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&))
{
    // Opens where the last dialog was left; Save offers the set's own name.
    auto start = dialogFolder();
    if (mode == juce::FileBrowserComponent::saveMode)
        start = start.getChildFile (session.currentFile != juce::File() ? session.currentFile.getFileName() : juce::String ("Untitled.json"));

    prompts.chooseFile (title,
                        start,
                        mode == juce::FileBrowserComponent::saveMode,
                        [safe = juce::Component::SafePointer<MainComponent> (this), handleChosen] (const juce::File& chosen)
                        {
                            // The dialog can outlive this component; its answer is then dropped.
                            if (auto* self = safe.getComponent())
                            {
                                if (chosen != juce::File())
                                    self->settings.setLastFolder (chosen.getParentDirectory());
                                (self->*handleChosen) (chosen);
                            }
                        });
}

void MainComponent::onSave()
{
    if (session.currentFile != juce::File())
        writeConfiguration (session.currentFile, false);
    else
        onSaveAs();
}

void MainComponent::onSaveAs()
{
    chooseConfigurationFile ("Save Set", juce::FileBrowserComponent::saveMode, &MainComponent::saveChosenFile);
}

void MainComponent::saveChosenFile (const juce::File& chosen)
{
    // What gets written is the file the session derives from the choice, which need not be the
    // choice itself.
    const auto file = PelmoraSession::configurationFileFor (chosen);
    if (file == juce::File())
    {
        afterSave = nullptr; // cancelled: a close that waited for it stays cancelled
        return;
    }

    // The write moves into the callback, so this call returns with nothing saved yet. afterSave
    // stays set while the question is open, and a no clears it.
    if (const auto question = PelmoraSession::replaceQuestionFor (chosen); question.isNotEmpty())
    {
        prompts.confirm ("Replace File?",
                         question,
                         [safe = juce::Component::SafePointer<MainComponent> (this), file] (bool replace)
                         {
                             if (safe == nullptr)
                                 return;
                             if (replace)
                                 safe->writeConfiguration (file, false);
                             else
                                 safe->afterSave = nullptr;
                         });
        return;
    }

    writeConfiguration (file, false);
}

bool MainComponent::writeConfiguration (const juce::File& file, bool quietly)
{
    // Taken out before the write, so a failed save forgets the waiting close as well: the window
    // stays, and the next successful save does not shut it.
    const auto then = std::exchange (afterSave, nullptr);

    const auto saved = session.saveSet (file);
    if (! saved.succeeded)
    {
        prompts.notify (juce::MessageBoxIconType::WarningIcon, saved.title, saved.text);
        return false;
    }

    // A waiting close takes the place of the note. A caller that passes quietly acts on the
    // returned value itself.
    if (then != nullptr)
        then(); // the close that asked for this save
    else if (! quietly)
        statusNote.show (saved.text);

    return true;
}

void MainComponent::onLoad()
{
    chooseConfigurationFile ("Load Set", juce::FileBrowserComponent::openMode, &MainComponent::loadChosenFile);
}

void MainComponent::loadChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto loaded = session.loadSet (chosen);

    if (! loaded.succeeded)
        prompts.notify (juce::MessageBoxIconType::WarningIcon, loaded.title, loaded.text);
    else
        statusNote.show (loaded.text);
}

void MainComponent::openSetAtStart (const juce::File& file)
{
    // False for a folder as well as for a missing path, so one test catches both and isDirectory()
    // only picks the wording.
    if (! file.existsAsFile())
    {
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Set Not Found",
                        "\"" + file.getFullPathName() + (file.isDirectory() ? "\" is a folder, not a set." : "\" does not exist.")
                            + " Pelmora starts with a new set.");
        return;
    }

    // Loaded, the title names it: nothing to dismiss before the keys work.
    if (const auto read = session.readSetFile (file); read.failed())
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Load Failed",
                        "\"" + file.getFullPathName() + "\" is not a set Pelmora can read ("
                            + (ConfigurationFile::isNotJson (read) ? juce::String ("invalid JSON file") : read.getErrorMessage())
                            + "). Pelmora starts with a new set.");
}
