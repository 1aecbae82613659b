#include "AppSettings.h"

namespace
{
const char* const updateCheckKey = "updateCheckEnabled";
}

AppSettings::AppSettings()
    : AppSettings (defaultFile())
{
}

AppSettings::AppSettings (const juce::File& file)
    : properties (file, options())
{
}

juce::PropertiesFile::Options AppSettings::options()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Pelmora";
    o.folderName = "Pelmora";
    o.filenameSuffix = ".settings";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    return o;
}

juce::File AppSettings::defaultFile()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework would use ~/Pelmora; settings belong in the configuration folder.
    const auto o = options();
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (o.folderName)
        .getChildFile (o.applicationName + o.filenameSuffix);
#else
    return options().getDefaultFile();
#endif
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
