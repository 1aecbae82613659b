#pragma once

#include "NoDeviceMidiService.h"
#include "PluginParameters.h"
#include "engine/HostTimeline.h"
#include "session/PelmoraSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The plugin: a MIDI effect whose output is the voices' notes, each voice on its own
    channel, on the host's beat (HostTimeline). Incoming MIDI is not passed on.

    Its state is the whole set, the same JSON text as a set file, read back through the
    same strict reader. The set lives in a session (PelmoraSession) as the window's
    does: the editor edits it through the session's undo, and loads and saves set
    files through it.

    Threads: the host calls `processBlock` on its audio thread; it allocates nothing,
    does no I/O and waits only for engineLock, which the other threads hold for single
    edits and for turning the set into or out of its document. The state calls come on
    the host's message thread.

    Each voice place has its host parameters (PluginParameters): a host change reaches
    the voice at the start of the next block, before its steps.
*/
class PelmoraProcessor : public juce::AudioProcessor
{
public:
    PelmoraProcessor();
    ~PelmoraProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** Where the host deactivates the plugin; the notes that sound end in the first
        block after the next prepareToPlay.
    */
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    /** Bypassed, the voices are silent: the notes that sound end at once, and the
        first block played again starts from the host's position.
    */
    void processBlockBypassed (juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    /** The editor (PelmoraEditor) on this processor's session. Message thread. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    const juce::String getName() const override { return "Pelmora"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    bool isMidiEffect() const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** The set as a set file holds it (ConfigurationFile::toText), UTF-8, with every
        host parameter change the plugin has been given (PluginParameters::flushHostChanges).
    */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Reads a set saved by getStateInformation (or a set file's bytes) through the
        strict reader, as the session's set (PelmoraSession::restoreState); anything
        that is not such a set changes nothing. The host parameters then show the
        restored voices, and the defaults where there is no voice.
    */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The set, its undo and its file. Message thread. */
    PelmoraSession& getSession() noexcept { return session; }

    /** The engine the voices live in. */
    SequencerEngine& getEngine() noexcept { return session.sequencerEngine; }

    /** The host parameters. Every change of the set wakes their sync; an open editor
        keeps it awake (PluginParameters::wake).
    */
    PluginParameters& getVoiceParameters() noexcept { return parameters; }

    /** The tempo the host gave last, 0 where it has given none since prepareToPlay
        (a host may report it only when it changes: an LV2 host's blocks in between
        carry no position); and whether the host's transport played in the last block
        (false until the host has said that it plays). Written on the audio thread,
        read by the editor.
    */
    std::atomic<double> hostTempo { 0.0 };
    std::atomic<bool> hostPlaying { false };

    /** The size the next editor opens at: the one the last was left at, kept in the
        host's project with the set (the default size until then). Set clamps it to
        the editor's limits. Any thread: a host may restore its state on its own.
    */
    juce::Point<int> getEditorSize() const noexcept;
    void setEditorSize (int width, int height) noexcept;

    /** A change message, on the message thread, after host parameter changes
        (automation, a controller, the host's own editor) have reached the voices.
    */
    juce::ChangeBroadcaster voicesChangedByHost;

private:
    /** The editor's size in the state: one more key of the set's document
        ("pluginEditor": { "width", "height" }), which every set reader ignores.
        `keepEditorSize` adds it to the set's document; `takeEditorSize` reads it from
        a restored state's document (clamped), and a state without it (saved before it
        was kept, or a set file's bytes) leaves the size as it is.
    */
    void keepEditorSize (juce::var& setDocument) const;
    void takeEditorSize (const juce::var& setDocument);

    NoDeviceMidiService midiService;
    PelmoraSession session { midiService };
    HostTimeline timeline { session.sequencerEngine };
    PluginParameters parameters { *this, session.sequencerEngine, voicesChangedByHost };

    /** Wakes the parameters' sync for each change of the set: an edit, an undo or a
        redo, a load, a restored state.
    */
    struct SetWatch final : PelmoraSession::Listener
    {
        explicit SetWatch (PluginParameters& p)
            : parameters (p) {}
        void setReplaced() override { parameters.wake(); }
        void documentChanged() override { parameters.wake(); }
        PluginParameters& parameters;
    };
    SetWatch setWatch { parameters };
    std::atomic<int> editorWidth { 0 }, editorHeight { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmoraProcessor)
};
