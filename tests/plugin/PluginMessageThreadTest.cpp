// The plugin's own message thread, seen from a host of the tests' own: it sleeps until it
// has work, so what it must still do is wake for that work, and end when the last
// instance goes. A thread that missed its wake-up would hang the host in the plugin's
// destructor (the test's timeout then fails it) or never run the plugin's timer.

#include "PluginProbe.h"

#include <thread>

using namespace pluginprobe;

// The VST3 only: an LV2 reads a host's change from its ports in a block, never between.
TEST (PluginMessageThread, WakesForItsTimerWhileTheHostProcessesNothing)
{
    auto plugin = load ("VST3");
    ASSERT_NE (plugin, nullptr);

    // Twice, and a while apart: the thread sleeps between the two and must wake again.
    EXPECT_TRUE (messageThreadCarriesAHostChange (*plugin, 40));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_TRUE (messageThreadCarriesAHostChange (*plugin, 90));
}

class PluginMessageThreadLifetime : public testing::TestWithParam<const char*>
{
};

// Instances made and ended one after another and overlapping, in both orders: each end
// of the last one stops the sleeping thread, each new first one starts it again.
TEST_P (PluginMessageThreadLifetime, EndsWithTheLastInstanceAndStartsWithTheNext)
{
    const juce::String format (GetParam());

    for (int round = 0; round < 4; ++round)
    {
        auto first = load (format);
        ASSERT_NE (first, nullptr);
        processBlocks (*first, 4);

        auto second = load (format);
        ASSERT_NE (second, nullptr);

        // The thread the two share lives on with the one that stays.
        (round % 2 == 0 ? first : second).reset();
        auto& staying = first != nullptr ? *first : *second;
        processBlocks (staying, 4);
        if (format == "VST3")
        {
            EXPECT_TRUE (messageThreadCarriesAHostChange (staying, 20 + round)) << "round " << round;
        }

        first.reset();
        second.reset();
    }

    // A new instance after the last one ended: the thread started again and works.
    auto again = load (format);
    ASSERT_NE (again, nullptr);
    if (format == "VST3")
    {
        EXPECT_TRUE (messageThreadCarriesAHostChange (*again, 100));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginMessageThreadLifetime, testing::Values ("VST3", "LV2"), [] (const auto& info)
                          { return std::string (info.param); });
