#pragma once

#include "SequencerEngine.h"
#include "Timeline.h"

#include <array>
#include <limits>

/**
    Steps the engine's voices on a plugin host's timeline, one block of samples at a
    time, and writes their notes into the block's MIDI buffer at their sample offsets.

    The beat is counted here, sample-exactly, from the host's tempo, sample position and
    play state; the host's own beat value is read only where the count starts again:
    when playing starts and when the sample position jumps (a loop, a jump, a scrub).
    A block without any transport information (a host that reports the position only
    when it changes) goes on from the last one. Each voice's steps lie on the beat grid
    counted from the host's beat 0; a step goes out at the sample nearest to its exact
    moment. A tempo change is followed from the block that reports it. A relocation
    re-aligns the grid at once and ends every sounding note at the block's start, and so
    does Stop. Every note ends where its step ends, even when its voice is gone by then.
    Humanize moves each step off the grid by the deviation the engine's own clock would
    give it (drawn in the same order), before or after the block of its grid moment: a
    step due in a later block waits for it, and none is dropped.

    The voices play on their own channels; their devices play no part here, and nothing
    goes through the engine's timer, MIDI clock or Link paths. For as long as it exists,
    it is the engine's active timeline (SequencerEngine::setHostTimeline): the engine
    takes the host's tempo as its own and its timer has nothing to do.

    Threads: `prepare` and `reset` are called while no block is processed (the host's
    set-up); `process` on the host's audio thread. `process` takes engineLock for the
    block and allocates nothing (the buffer it writes to may grow once, if the host
    gave it no room).
*/
class HostTimeline : public Timeline
{
public:
    /** What the host says about its transport for one block; whatever it leaves
        unset is taken from the blocks before.
    */
    struct Transport
    {
        bool hasPlayState = false;
        bool playing = false;
        double bpm = 0.0; // 0 or less: not given
        bool hasSamplePosition = false;
        juce::int64 samplePosition = 0; // of the block's first sample
        bool hasBeatPosition = false;
        double beatPosition = 0.0; // quarter notes from the timeline's start
    };

    /** Becomes the engine's active timeline; the engine must outlive it. Message thread. */
    explicit HostTimeline (SequencerEngine& engine);

    /** Hands the engine back to its own clocks. Message thread, while no block is processed. */
    ~HostTimeline() override;

    /** Sets the sample rate and forgets the transport; ends nothing (no block runs). */
    void prepare (double sampleRate);

    /** Writes this block's notes into `out` (which the caller has cleared): the
        note-offs and note-ons due in its `numSamples` samples, at their offsets.
    */
    void process (const Transport& transport, int numSamples, juce::MidiBuffer& out);

    /** As a block in which the host stopped: ends every sounding note at the start of
        `out`, and the next block that plays starts the count again from the host's
        position. For a block the plugin sits out (bypassed). Audio thread.
    */
    void stop (juce::MidiBuffer& out);

    /** Ends every sounding note at `sampleOffset` of the block in `out`. Audio thread. */
    void endAllNotes (juce::MidiBuffer& out, int sampleOffset);

    /** How many notes were ended early, at their next block, because the list of
        sounding notes was full. Zero unless voices changed their steps wildly. Any thread.
    */
    std::atomic<int> notesEndedEarly { 0 };

    //==============================================================================
    // As a Timeline: woken by the host's blocks, at the host's tempo (the set's until
    // the host gives one); the engine's timer has nothing due for it.
    Wake wake() const noexcept override { return Wake::hostBlock; }
    float tempoUnlocked() const override;
    void startUnlocked (double) override {}
    double nextDueUnlocked() const override { return std::numeric_limits<double>::infinity(); }

    static constexpr double minBpm = 1.0;
    static constexpr double maxBpm = 999.0;

    /** The furthest humanize moves a step from its grid moment, either way. */
    static constexpr double maxHumanizeMs = 40.0;

private:
    struct SoundingNote
    {
        int channel = 1;
        int note = 0;
        double endBeat = 0.0; // the grid moment of the step it ends with,
        double endOffsetMs = 0.0; // and that step's humanize deviation
    };

    double beatAt (double sample) const noexcept;
    double sampleAt (double beat) const noexcept;
    juce::int64 roundedSampleAt (double beat) const noexcept;
    void anchor (juce::int64 sample, double beat, double bpm) noexcept;
    juce::int64 firstStepFrom (juce::int64 blockStart, double stepBeats) const noexcept;
    void restartGridUnlocked (juce::int64 blockStart);
    void endDueNotes (juce::int64 blockStart, int numSamples, juce::MidiBuffer& out);
    /** The sample of a grid beat moved by a deviation in ms, exact and rounded. */
    double momentAt (double beat, double deviationMs) const noexcept;
    juce::int64 roundedSampleAt (double beat, double deviationMs) const noexcept;
    void keepSounding (const SoundingNote& note, juce::MidiBuffer& out, int offset);

    SequencerEngine& engine;
    double sampleRate = 44100.0;
    bool playing = false;
    bool transportKnown = false;
    bool restartPending = false; // after `stop`: the next block playing starts the count again
    double currentBpm = 0.0; // 0: take the set's tempo
    juce::int64 expectedSample = 0;

    // beat = anchorBeat + (sample - anchorSample) * samplesToBeats
    juce::int64 anchorSample = 0;
    double anchorBeat = 0.0;
    double anchorBpm = 120.0;

    static constexpr int maxSounding = 4 * SequencerEngine::maxVoices;
    std::array<SoundingNote, maxSounding> sounding {};
    int numSounding = 0;
};
