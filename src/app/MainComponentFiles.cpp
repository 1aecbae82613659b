// The Save and Load commands of the main component.

#include "MainComponent.h"

#include "engine/ConfigurationFile.h"

namespace
{
    juce::File documentsFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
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
    if (mode == juce::FileBrowserComponent::saveMode && currentFile != juce::File())
        start = start.getChildFile (currentFile.getFileName());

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
    chooseConfigurationFile ("Save Configuration", juce::FileBrowserComponent::saveMode, &MainComponent::saveChosenFile);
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
                        "Failed to save configuration: " + written.getErrorMessage() + ".");
        return false;
    }

    currentFile = file;
    markSaved();

    if (then != nullptr)
        then(); // the close that asked for this save
    else if (! quietly)
        prompts.notify (juce::MessageBoxIconType::InfoIcon, "Save Complete", "Configuration saved successfully.");

    return true;
}

void MainComponent::onLoad()
{
    chooseConfigurationFile ("Load Configuration", juce::FileBrowserComponent::openMode, &MainComponent::loadChosenFile);
}

void MainComponent::loadChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    juce::var parsed;
    const auto read = ConfigurationFile::read (chosen, parsed);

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

    recordLoad (parsed, chosen); // applies it, and can be undone
    adoptClockOutputsByName();
    prompts.notify (juce::MessageBoxIconType::InfoIcon, "Load Complete", "Configuration loaded successfully.");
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

    loadChosenFile (file);
}
