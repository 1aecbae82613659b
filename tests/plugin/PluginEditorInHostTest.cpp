// The plugin's editor in a window of the tests' own host, on a real X display (the test
// runs under xvfb-run): opening it hands the plugin's messages to the host's thread (the
// LV2 UI's loop that the host drives, the VST3's run loop of the host's frame) and stops
// the sleeping message thread; closing it gives them back.

#include "PluginProbe.h"

using namespace pluginprobe;

class PluginEditorInHost : public testing::TestWithParam<const char*>
{
};

// Three times, the plugin at rest between.
TEST_P (PluginEditorInHost, OpensAndClosesWhileTheMessageThreadSleeps)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    const juce::String format (GetParam());
    auto plugin = load (format);
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << "round " << round;
            editor->addToDesktop (0);
            editor->setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            processBlocks (*plugin, 4);
            if (format == "VST3")
            {
                EXPECT_TRUE (messageThreadCarriesAHostChange (*plugin, 30 + round)) << "editor open, round " << round;
            }
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        processBlocks (*plugin, 4);
        if (format == "VST3")
        {
            EXPECT_TRUE (messageThreadCarriesAHostChange (*plugin, 60 + round)) << "editor closed, round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginEditorInHost, testing::Values ("VST3", "LV2"), [] (const auto& info)
                          { return std::string (info.param); });
