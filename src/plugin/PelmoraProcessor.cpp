#include "PelmoraProcessor.h"

#include "HostBarPosition.h"
#include "PelmoraEditor.h"

#include "engine/ConfigurationFile.h"

PelmoraProcessor::PelmoraProcessor()
    : juce::AudioProcessor (BusesProperties())
{
    // The host's transport drives every step: the engine's own timer never runs.
    session.sequencerEngine.setTimerEnabled (false);
    setEditorSize (PelmoraEditor::defaultWidth, PelmoraEditor::defaultHeight);
    session.addListener (&setWatch);
}

PelmoraProcessor::~PelmoraProcessor()
{
    session.removeListener (&setWatch);
}

bool PelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.inputBuses.isEmpty() && layouts.outputBuses.isEmpty();
}

void PelmoraProcessor::prepareToPlay (double sampleRate, int)
{
    // Also where the host activates the plugin again: what sounded ends in the next block.
    timeline.prepare (sampleRate);
    hostPlaying.store (false, std::memory_order_relaxed);
    hostTempo.store (0.0, std::memory_order_relaxed); // the set's until the host gives one
}

void PelmoraProcessor::releaseResources()
{
    // Nothing to free: the timeline keeps its sounding notes for the next block to end.
    hostPlaying.store (false, std::memory_order_relaxed);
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

        HostBarPosition::Bar bar;
        if (const auto* bars = dynamic_cast<const HostBarPosition*> (playHead); bars != nullptr && bars->getBarPosition (bar))
        {
            transport.hasBarPosition = true;
            transport.bar = bar.bar;
            transport.barBeat = bar.barBeat;
            transport.beatsPerBar = bar.beatsPerBar;
            transport.beatUnit = bar.beatUnit;
        }
    }

    if (transport.bpm > 0.0 && std::isfinite (transport.bpm))
        hostTempo.store (transport.bpm, std::memory_order_relaxed);

    // The host's parameter changes reach the voices before the block's steps, under
    // the block's own hold of engineLock (the timeline takes it again, recursively).
    const juce::ScopedLock sl (session.sequencerEngine.engineLock);
    parameters.applyHostChangesUnlocked();
    timeline.process (transport, audio.getNumSamples(), midi);
    hostPlaying.store (timeline.isPlaying(), std::memory_order_relaxed);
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
    auto document = session.getStateDocument();
    keepEditorSize (document);
    const auto text = ConfigurationFile::toText (document);
    destData.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block meanwhile carries no host change made for the set before to the restored one.
    parameters.holdHostChanges();
    const auto document = sizeInBytes > 0 ? ConfigurationFile::parse (data, (size_t) sizeInBytes) : juce::var();
    if (session.restoreState (document))
    {
        parameters.showVoices();
        takeEditorSize (document);
    }
    parameters.releaseHostChanges();
}

//==============================================================================
namespace
{
const juce::Identifier editorKey { "pluginEditor" };
} // namespace

juce::Point<int> PelmoraProcessor::getEditorSize() const noexcept
{
    return { editorWidth.load(), editorHeight.load() };
}

void PelmoraProcessor::setEditorSize (int width, int height) noexcept
{
    editorWidth = juce::jlimit (PelmoraEditor::minimumWidth, PelmoraEditor::maximumWidth, width);
    editorHeight = juce::jlimit (PelmoraEditor::minimumHeight, PelmoraEditor::maximumHeight, height);
}

void PelmoraProcessor::keepEditorSize (juce::var& document) const
{
    auto* root = document.getDynamicObject();
    if (root == nullptr)
        return;

    const auto size = getEditorSize();
    auto* editor = new juce::DynamicObject();
    editor->setProperty ("width", size.x);
    editor->setProperty ("height", size.y);
    root->setProperty (editorKey, juce::var (editor));
}

void PelmoraProcessor::takeEditorSize (const juce::var& document)
{
    auto* editor = document.getProperty (editorKey, {}).getDynamicObject();
    if (editor == nullptr)
        return;

    // A number each, within the editor's limits; anything else leaves the size as it is.
    const auto width = editor->getProperty ("width"), height = editor->getProperty ("height");
    const auto usable = [] (const juce::var& v)
    { return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v); };
    if (! usable (width) || ! usable (height))
        return;

    const auto clampedInt = [] (double v)
    { return (int) juce::jlimit (-1.0e6, 1.0e6, v); };
    setEditorSize (clampedInt ((double) width), clampedInt ((double) height));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmoraProcessor();
}
