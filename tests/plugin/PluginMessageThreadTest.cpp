// The plugin's own message thread, seen from a host of the tests' own: it sleeps until it
// has work, so what it must still do is wake for that work, and end when the last
// instance goes. A thread that missed its wake-up would hang the host in the plugin's
// destructor (the test's timeout then fails it) or never run the plugin's timer.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 128;

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    const juce::File dir (PELMORA_PLUGIN_DIR);

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        if (formatName == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (dir.getChildFile ("LV2").getFullPathName()), false);
            format->findAllTypesForFile (found, "https://pelmora.app/plugins/pelmora");
        }
        else
        {
            format->findAllTypesForFile (found, dir.getChildFile ("VST3/Pelmora.vst3").getFullPathName());
        }
        if (found.isEmpty())
            return {};

        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        if (instance != nullptr)
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }
    return {};
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** The velocity of the first voice in the set the VST3's saved state holds; 0 when none. */
int firstVelocityInState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state, set;
    plugin.getStateInformation (state);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            set.fromBase64Encoding (component->getAllSubText());

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (set.getData()),
                                              (int) strnlen (static_cast<const char*> (set.getData()), set.getSize()));
    return (int) juce::JSON::parse (text).getProperty ("voices", {})[0].getProperty ("velocity", 0);
}

/** Sets "Voice 1 velocity" from the host and processes no block: only the plugin's
    message thread (its parameter sync, a timer) can carry the change to the voice and so
    into the saved set. True once it is there; false when it never came within a bound
    far above the timer's period.
*/
bool messageThreadCarriesAHostChange (juce::AudioPluginInstance& plugin, int velocity)
{
    auto* p = parameterNamed (plugin, "Voice 1 velocity");
    if (p == nullptr)
        return false;

    p->setValueNotifyingHost ((float) (velocity - 1) / 126.0f);

    for (int i = 0; i < 2000; ++i)
    {
        if (firstVelocityInState (plugin) == velocity)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

void processBlocks (juce::AudioPluginInstance& plugin, int count)
{
    juce::AudioBuffer<float> audio (juce::jmax (1, plugin.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < count; ++i)
    {
        audio.clear();
        midi.clear();
        plugin.processBlock (audio, midi);
    }
}
} // namespace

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
