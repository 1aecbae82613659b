#include "app/AppSettings.h"

#include <gtest/gtest.h>

namespace
{
struct AppSettingsTest : public ::testing::Test
{
    juce::TemporaryFile temporary { ".settings" };
    juce::File file = temporary.getFile();
};

TEST_F (AppSettingsTest, TheUpdateCheckIsOnUntilSwitchedOffAndStaysOffInTheNextRun)
{
    {
        AppSettings settings (file);
        EXPECT_TRUE (settings.updateCheckEnabled());
        settings.setUpdateCheckEnabled (false);
        EXPECT_FALSE (settings.updateCheckEnabled());
    }
    ASSERT_TRUE (file.existsAsFile()); // written at once, not at the end of the run

    {
        AppSettings nextRun (file);
        EXPECT_FALSE (nextRun.updateCheckEnabled());
        nextRun.setUpdateCheckEnabled (true);
    }
    EXPECT_TRUE (AppSettings (file).updateCheckEnabled());
}

TEST_F (AppSettingsTest, AFileThatIsNoSettingsFileGivesTheDefaults)
{
    ASSERT_TRUE (file.replaceWithText ("not a settings file \x01\x02 <<<"));
    AppSettings settings (file);
    EXPECT_TRUE (settings.updateCheckEnabled());
}

TEST (AppSettings, LivesInTheUsersConfigurationFolder)
{
    const auto file = AppSettings::defaultFile();
    EXPECT_EQ (file.getFileName(), juce::String ("Pelmora.settings"));
    EXPECT_EQ (file.getParentDirectory().getFileName(), juce::String ("Pelmora"));
#if JUCE_LINUX
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
#endif
}
} // namespace
