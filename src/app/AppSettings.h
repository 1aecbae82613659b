#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    The user's settings of this program, kept between runs in a properties file in
    the user's settings folder: "Pelmora/Pelmora.settings" under Application
    Support on macOS, under the configuration folder (~/.config) on Linux. Every
    change is written at once.

    Message thread only.
*/
class AppSettings
{
public:
    /** Opens the settings at their usual place, or at `location` when it is given
        (tests keep their settings out of the user's folder).
    */
    explicit AppSettings (const juce::File& location = {});

    /** The folder the Save and Load dialogs showed last; empty before the first. */
    juce::File lastFolder() const;
    void setLastFolder (const juce::File& folder);

    /** Where the settings are stored. */
    juce::File getFile() const { return properties.getFile(); }

    static juce::PropertiesFile::Options options();

    /** The usual place of the settings file. */
    static juce::File defaultFile();

private:
    juce::PropertiesFile properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppSettings)
};
