#include "AppSettings.h"

namespace
{
const juce::Identifier lastFolderKey ("lastFolder");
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

AppSettings::AppSettings (const juce::File& location)
    : properties (location != juce::File() ? location : options().getDefaultFile(), options())
{
}

juce::File AppSettings::lastFolder() const
{
    const auto path = properties.getValue (lastFolderKey.toString());
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void AppSettings::setLastFolder (const juce::File& folder)
{
    properties.setValue (lastFolderKey.toString(), folder.getFullPathName());
}
