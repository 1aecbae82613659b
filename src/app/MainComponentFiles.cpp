// The Save and Load commands of the main component.

#include "MainComponent.h"

#include "engine/ConfigurationFile.h"

namespace
{
    /** The documents folder where it exists, else home: a dialog opened on a folder
        that is not there would offer the folder's name as the file's.
    */
    juce::File documentsFolder()
    {
        const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
        return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    juce::String quoted (const juce::File& file)
    {
        return "\"" + file.getFileName() + "\"";
    }
}

juce::var MainComponent::parseConfigurationText (const juce::String& text)
{
    return ConfigurationFile::parse (text);
}

juce::File MainComponent::configurationFileFor (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.exists() || chosen.hasFileExtension (".json"))
        return chosen;

    auto name = chosen.getFileName();
    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    return chosen.getSiblingFile (name + ".json");
}

juce::File MainComponent::dialogFolder() const
{
    const auto last = settings.lastFolder();
    return last.isDirectory() ? last : documentsFolder();
}

void MainComponent::chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&))
{
    // Opens where the last dialog was left; Save offers the set's own name.
    auto start = dialogFolder();
    if (mode == juce::FileBrowserComponent::saveMode)
        start = start.getChildFile (currentFile != juce::File() ? currentFile.getFileName() : juce::String ("Untitled.json"));

    prompts.chooseFile (title,
                        start,
                        mode == juce::FileBrowserComponent::saveMode,
                        [safe = juce::Component::SafePointer<MainComponent> (this), handleChosen] (const juce::File& chosen)
                        {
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
    if (currentFile != juce::File())
        writeConfiguration (currentFile, false);
    else
        onSaveAs();
}

void MainComponent::onSaveAs()
{
    chooseConfigurationFile ("Save Set", juce::FileBrowserComponent::saveMode, &MainComponent::saveChosenFile);
}

void MainComponent::saveChosenFile (const juce::File& chosen)
{
    const auto file = configurationFileFor (chosen);
    if (file == juce::File())
    {
        afterSave = nullptr; // cancelled: a close that waited for it stays cancelled
        return;
    }

    // The dialog confirmed the name that was typed, not the one the ".json" rule
    // made of it: ask before replacing a file that is there under the new name.
    if (file != chosen && file.exists())
    {
        prompts.confirm ("Replace File?",
                         "\"" + file.getFileName() + "\" already exists in \"" + file.getParentDirectory().getFullPathName()
                             + "\". Do you want to replace it?",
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
    const auto then = std::exchange (afterSave, nullptr);

    if (const auto written = ConfigurationFile::write (file, sequencerEngine.toJSON()); written.failed())
    {
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Save Failed",
                        "The set could not be saved as \"" + file.getFullPathName() + "\": " + written.getErrorMessage() + ".");
        return false;
    }

    currentFile = file;
    markSaved();

    if (then != nullptr)
        then(); // the close that asked for this save
    else if (! quietly)
        statusNote.show ("Saved " + quoted (file));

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

    const auto read = applySetFile (chosen);

    if (read.failed())
    {
        // A file that is there but no JSON keeps the message it always had; anything
        // else (a FIFO, a device, a folder, an unreadable file) says what it is.
        const auto notJson = ConfigurationFile::isNotJson (read);
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Load Failed",
                        notJson ? juce::String ("Invalid JSON file.")
                                : "Cannot read \"" + chosen.getFileName() + "\": " + read.getErrorMessage() + ".");
        return;
    }

    statusNote.show ("Loaded " + quoted (chosen));
}

juce::Result MainComponent::applySetFile (const juce::File& file)
{
    juce::var parsed;
    const auto read = ConfigurationFile::read (file, parsed);
    if (read.failed())
        return read;

    recordLoad (parsed, file); // applies it, and can be undone
    sequencerEngine.followRenumberedDevices(); // its devices found by name where their numbers changed
    return read;
}

void MainComponent::openSetAtStart (const juce::File& file)
{
    if (! file.existsAsFile())
    {
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Set Not Found",
                        "\"" + file.getFullPathName() + (file.isDirectory() ? "\" is a folder, not a set." : "\" does not exist.")
                            + " Pelmora starts with a new set.");
        return;
    }

    // Loaded, the title names it: nothing to dismiss before the keys work.
    if (const auto read = applySetFile (file); read.failed())
        prompts.notify (juce::MessageBoxIconType::WarningIcon,
                        "Load Failed",
                        "\"" + file.getFullPathName() + "\" is not a set Pelmora can read ("
                            + (ConfigurationFile::isNotJson (read) ? juce::String ("invalid JSON file") : read.getErrorMessage())
                            + "). Pelmora starts with a new set.");
}
