#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The few settings the program remembers between runs, in the user's settings file.

    On Linux the file is "Pelmora/Pelmora.settings" in the user's configuration folder
    ($XDG_CONFIG_HOME, normally ~/.config); elsewhere it is where the framework puts an
    application's properties file for the options below. Each setter writes the file at
    once, so nothing is lost when the program ends abruptly. A file that cannot be read
    gives the defaults. Message thread.
*/
class AppSettings
{
public:
    /** The settings in the user's settings file. */
    AppSettings();

    /** The settings in this file instead (tests, tools). */
    explicit AppSettings (const juce::File& file);

    /** The framework's options for the settings file. */
    static juce::PropertiesFile::Options options();

    /** Where the user's settings file is. */
    static juce::File defaultFile();

    juce::File getFile() const { return properties.getFile(); }

    //==============================================================================
    /** Whether the program looks once a day for a newer version; true by default. */
    bool updateCheckEnabled() const;
    void setUpdateCheckEnabled (bool enabled);

private:
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
