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

void MainComponent::chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&))
{
    fileChooser = std::make_unique<juce::FileChooser> (title, documentsFolder(), "*.json");
    fileChooser->launchAsync (mode | juce::FileBrowserComponent::canSelectFiles,
                              [safe = juce::Component::SafePointer<MainComponent> (this), handleChosen] (const juce::FileChooser& chooser)
                              {
                                  if (auto* self = safe.getComponent())
                                      (self->*handleChosen) (chooser.getResult());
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
        return;

    // The dialog confirmed the name that was typed, not the one the ".json" rule
    // made of it: ask before replacing a file that is there under the new name.
    if (file != chosen && file.exists())
    {
        prompts.confirm ("Replace File?",
                         "\"" + file.getFileName() + "\" already exists in \"" + file.getParentDirectory().getFullPathName()
                             + "\". Do you want to replace it?",
                         [safe = juce::Component::SafePointer<MainComponent> (this), file] (bool replace)
                         {
                             if (replace && safe != nullptr)
                                 safe->writeConfiguration (file);
                         });
        return;
    }

    writeConfiguration (file);
}

void MainComponent::writeConfiguration (const juce::File& file)
{
    if (ConfigurationFile::write (file, sequencerEngine.toJSON()))
        prompts.notify (juce::MessageBoxIconType::InfoIcon, "Save Complete", "Configuration saved successfully.");
    else
        prompts.notify (juce::MessageBoxIconType::WarningIcon, "Save Failed", "Failed to save configuration.");
}

void MainComponent::onLoad()
{
    chooseConfigurationFile ("Load Configuration", juce::FileBrowserComponent::openMode, &MainComponent::loadChosenFile);
}

void MainComponent::loadChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    const auto parsed = ConfigurationFile::read (chosen);

    if (parsed.isVoid())
    {
        prompts.notify (juce::MessageBoxIconType::WarningIcon, "Load Failed", "Invalid JSON file.");
        return;
    }

    // One transport action: a clock's Start or Stop arriving meanwhile waits for it.
    sequencerEngine.loadDocument (parsed);
    adoptClockOutputsByName();

    tempoSlider.setValue (effectiveTempo(), juce::dontSendNotification);
    syncOffsetSlider.setValue (sequencerEngine.syncOffsetMs.load(), juce::dontSendNotification);
    voiceList.refreshVoiceRows();

    updatePlayButtonText();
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
