#pragma once

// The built plugin in the tests' own host, for the tests of the plugin's message thread.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltPlugin.h"

#include <cstring>
#include <memory>

namespace pluginprobe
{
inline constexpr double sampleRate = 44100.0;
inline constexpr int blockSize = 128;

inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::String error;
    auto instance = builtplugin::load (juce::File (PELMORA_PLUGIN_DIR), formatName, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    if (instance != nullptr)
        instance->prepareToPlay (sampleRate, blockSize);
    return instance;
}

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** The velocity of the first voice in the set the VST3's saved state holds; 0 when none. */
inline int firstVelocityInState (juce::AudioPluginInstance& plugin)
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
inline bool messageThreadCarriesAHostChange (juce::AudioPluginInstance& plugin, int velocity)
{
    auto* p = parameterNamed (plugin, "Voice 1 velocity");
    if (p == nullptr)
        return false;

    p->setValueNotifyingHost ((float) (velocity - 1) / 126.0f);

    for (int i = 0; i < 2000; ++i)
    {
        if (firstVelocityInState (plugin) == velocity)
            return true;

        // The host's own loop runs meanwhile, as a host's would: while the plugin's editor
        // is open, the host's thread runs the plugin's messages too.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return false;
}

inline void processBlocks (juce::AudioPluginInstance& plugin, int count)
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
} // namespace pluginprobe
