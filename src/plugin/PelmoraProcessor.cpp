#include "PelmoraProcessor.h"

#include "PelmoraEditor.h"

PelmoraProcessor::PelmoraProcessor()
    : juce::AudioProcessor (BusesProperties())
{
    // The host's transport drives every step: the engine's own timer never runs.
    session.sequencerEngine.setTimerEnabled (false);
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

    hostTempo.store (transport.bpm, std::memory_order_relaxed);
    hostPlaying.store (! transport.hasPlayState || transport.playing, std::memory_order_relaxed);

    // The host's parameter changes reach the voices before the block's steps, under
    // the block's own hold of engineLock (the timeline takes it again, recursively).
    const juce::ScopedLock sl (session.sequencerEngine.engineLock);
    parameters.applyHostChangesUnlocked();
    timeline.process (transport, audio.getNumSamples(), midi);
}

void PelmoraProcessor::processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    audio.clear();
    midi.clear();
    timeline.stop (midi);
    hostPlaying.store (false, std::memory_order_relaxed);
}

juce::AudioProcessorEditor* PelmoraProcessor::createEditor()
{
    return new PelmoraEditor (*this);
}

void PelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A host change made before the save is in it, even where no block has run since.
    parameters.flushHostChanges();
    const auto text = session.getStateText();
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block meanwhile carries no host change made for the set before to the restored one.
    parameters.holdHostChanges();
    if (sizeInBytes > 0 && session.restoreState (data, (size_t) sizeInBytes))
        parameters.showVoices();
    parameters.releaseHostChanges();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmoraProcessor();
}
