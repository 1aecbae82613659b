#include "AppSettings.h"

namespace
{
const char* const updateCheckKey = "updateCheckEnabled";
const char* const lastFolderKey = "lastFolder";
}

juce::PropertiesFile::Options AppSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Pelmora";
    o.folderName = "Pelmora";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.millisecondsBeforeSaving = 0; // written at once: nothing waits for a timer at exit
    return o;
}

juce::File AppSettings::defaultFile()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's own default there is a visible folder in the home folder
    // (~/Pelmora); settings belong in the user's configuration folder.
    const auto o = options();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + o.filenameSuffix);
#else
    return options().getDefaultFile();
#endif
}

AppSettings::AppSettings (const juce::File& location)
    : properties (location != juce::File() ? location : defaultFile(), options())
{
}

bool AppSettings::updateCheckEnabled() const
{
    return properties.getBoolValue (updateCheckKey, true);
}

void AppSettings::setUpdateCheckEnabled (bool enabled)
{
    properties.setValue (updateCheckKey, enabled);
    properties.saveIfNeeded();
}

juce::File AppSettings::lastFolder() const
{
    const auto path = properties.getValue (lastFolderKey);
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void AppSettings::setLastFolder (const juce::File& folder)
{
    properties.setValue (lastFolderKey, folder.getFullPathName());
    properties.saveIfNeeded();
}
