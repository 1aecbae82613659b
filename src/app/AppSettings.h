#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The few settings the program remembers between runs, in the user's settings file.

    On Linux the file is "Pelmora/Pelmora.settings" in the user's configuration folder
    ($XDG_CONFIG_HOME, normally ~/.config); on macOS under Application Support;
    elsewhere where the framework puts an application's properties file. Every change
    is written at once, so nothing is lost when the program ends abruptly. A file that
    cannot be read gives the defaults. Message thread.
*/
class AppSettings
{
public:
    /** Opens the settings at their usual place, or at `location` when it is given
        (tests and tools keep their settings out of the user's folder).
    */
    explicit AppSettings (const juce::File& location = {});

    /** The framework's options for the settings file. */
    static juce::PropertiesFile::Options options();

    /** The usual place of the settings file. */
    static juce::File defaultFile();

    /** Where the settings are stored. */
    juce::File getFile() const { return properties.getFile(); }

    //==============================================================================
    /** Whether the program looks once a day for a newer version; true by default. */
    bool updateCheckEnabled() const;
    void setUpdateCheckEnabled (bool enabled);

    /** The folder the Save and Load dialogs showed last; empty before the first. */
    juce::File lastFolder() const;
    void setLastFolder (const juce::File& folder);

private:
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
