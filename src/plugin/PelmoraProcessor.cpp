#include "PelmoraProcessor.h"

#include "engine/ConfigurationFile.h"

PelmoraProcessor::PelmoraProcessor()
    : juce::AudioProcessor (BusesProperties())
{
    // The host's transport drives every step: the engine's own timer never runs.
    engine.setTimerEnabled (false);
}

PelmoraProcessor::~PelmoraProcessor() = default;

bool PelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();
}

void PelmoraProcessor::prepareToPlay (double sampleRate, int)
{
    timeline.prepare (sampleRate);
}

void PelmoraProcessor::processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    midi.clear();

    HostTimeline::Transport transport;

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            transport.hasPlayState = true;
            transport.playing = position->getIsPlaying();

            if (const auto bpm = position->getBpm())
                transport.bpm = *bpm;
            if (const auto samples = position->getTimeInSamples())
            {
                transport.hasSamplePosition = true;
                transport.samplePosition = *samples;
            }
            if (const auto ppq = position->getPpqPosition())
            {
                transport.hasBeatPosition = true;
                transport.beatPosition = *ppq;
            }
        }
    }

    // The host's parameter changes reach the voices before the block's steps, under
    // the block's own hold of engineLock (the timeline takes it again, recursively).
    const juce::ScopedLock sl (engine.engineLock);
    parameters.applyHostChangesUnlocked();
    timeline.process (transport, audio.getNumSamples(), midi);
}

void PelmoraProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    midi.clear();
    timeline.stop (midi);
}

void PelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto text = ConfigurationFile::toText (engine.toJSON());
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto document = ConfigurationFile::parse (data, (size_t) sizeInBytes);
    if (document.isObject())
    {
        engine.fromJSON (document);
        parameters.showVoices();
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmoraProcessor();
}
