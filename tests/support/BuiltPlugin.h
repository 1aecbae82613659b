#pragma once

// The plugin bundles this build made, loaded through the framework's hosting as a DAW
// loads them: the VST3 by its bundle, the LV2 by its URI among the bundles of a search
// path. For the tests' own hosts and the benchmarks. Message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace builtplugin
{
inline const char* const lv2Uri = "https://pelmora.app/plugins/pelmora";

/** The bundle of `formatName` ("VST3" or "LV2") in the build's plugin folder. */
inline juce::File bundle (const juce::File& pluginDir, const juce::String& formatName)
{
    return formatName == "VST3" ? pluginDir.getChildFile ("VST3/Pelmora.vst3") : pluginDir.getChildFile ("LV2/Pelmora.lv2");
}

/** A new instance made at `sampleRate` and `blockSize` (not yet prepared), or null with
    the host's reason in `error` (empty where the bundle was not found).
*/
inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& pluginDir, const juce::String& formatName,
                                                        double sampleRate, int blockSize, juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        const auto file = bundle (pluginDir, formatName);
        if (formatName == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false);
            format->findAllTypesForFile (found, lv2Uri);
        }
        else
        {
            format->findAllTypesForFile (found, file.getFullPathName());
        }
        if (found.isEmpty())
            return {};

        return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
    }
    return {};
}
} // namespace builtplugin
