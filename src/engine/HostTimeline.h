#pragma once

#include "SequencerEngine.h"
#include "Timeline.h"

#include <array>
#include <cstdint>
#include <limits>

/**
    Steps the engine's voices on a plugin host's timeline, one block of samples at a
    time, and writes their notes into the block's MIDI buffer at their sample offsets.

    Nothing plays until the host has said that it plays: a host that never reports a
    play state (or reports none yet, as a host stopped at its start may) is silent.

    The beat is counted here, sample-exactly, from the host's tempo, sample position and
    play state; where the count starts again (playing starts, the sample position jumps:
    a loop, a jump, a scrub) it takes the host's beat. A block without any transport
    information (a host that reports the position only when it changes) goes on from
    the last one. A host that reports a beat but no sample position is counted the same
    way, in samples of its own blocks (standing still while it is stopped).

    Wherever the host gives its beat in a block that goes on from the last, the count
    follows it. A block that reports another tempo than the last one follows the host's
    beat at once: the tempo changed somewhere in the last block, which the count went
    through at the old tempo, and the host's beat says where (taken within what the
    last block allows, so a rounded beat cannot put it further off than the change
    could). From that block on every step is on the host's grid; inside the block in
    which the change fell, the steps after the change come as the old tempo puts them,
    since the host reports one tempo per block, the one at its start: they are off by
    up to (samples after the change) x (1 - old / new), and no step there can be put
    right, since it has gone out before the host says that the tempo changed. In a
    block at the tempo of the last, a beat within roundingBeats of the count changes
    nothing (a host may round its beat: Ardour to 1/1920), one off by less than
    driftBeats moves the count onto the host's beat, and one further off is a
    relocation. Moving the count ends nothing, and no step plays twice or is left out:
    one the move puts before the block plays at its start.

    A host whose beat is a whole number of ticks of 1/1920 beat in report after report
    (Ardour, in both formats) is taken to round it to the nearest tick, so a beat taken
    from it at a tempo change or a relocation may be off by up to half a tick (5.6
    samples at 120 BPM and 48 kHz). Each of its reports then says that its own line
    lies within half a tick of it. After a tempo change inside a block the count keeps
    to the middle of what all its reports since allow (and of what the last block
    allows); elsewhere, where they exclude the count, it moves by the least that puts
    it back. As the rounding falls differently in each block, that closes in on the
    host's line within a few dozen blocks (at 256 samples and 48 kHz, within half a
    sample in about twenty), a fraction of a sample at a time. A host that cuts its
    beat down to the tick instead of rounding it would have the count moved by up to
    half a tick.

    A host that gives the bar, the beat in the bar and the time signature but no beat
    (LV2 hosts such as jalv and Ardour: time:bar, time:barBeat) has its beat taken from them,
    bar x beats per bar + beat in the bar, in quarter notes. That is exact where the
    time signature has not changed since the host's bar 0: a host with a change of
    time signature before the position counts its bars in bars of other lengths, which
    nothing it sends tells.

    A tempo that is exactly a 32-bit float (the form an LV2 host's atom:Float and the
    framework's LV2 wrapper give it in) is read as the shortest decimal that float
    stands for, 97.3 for 97.3f, since a tempo is set in decimals and the float's error
    would otherwise add up over the minutes of a song.

    Each voice's steps lie on the beat grid counted from the host's beat 0; a step goes
    out at the sample nearest to its moment: its grid moment moved by the set's sync
    offset (SequencerEngine::syncOffsetMs; below 0 earlier, as on a MIDI clock) and by
    its humanize deviation (the one the engine's own clock would give it, drawn in the
    same order). A step moved into a later block waits for it; one moved before the
    block it falls in, the host having given no earlier block, plays at the block's
    start; and a voice's step never goes out before its step before. None is dropped or
    played twice, except where the count starts again: there each voice's first step
    is the first on the grid at or after the new position, or, where the offset moves
    several before it, the last of those, at once.

    A relocation or a start where the host gives no beat takes its beat from the tempo
    segments the count has gone through (where each began, its beat there, its tempo;
    a segment the count enters again on the same line is the one already kept): on
    ground already played it is exact, beyond what was seen it goes on from the nearest
    segment seen at that segment's tempo, and before anything was seen it assumes the
    host's tempo since sample 0. A host that gives only its tempo and sample position
    tells nothing of a tempo change it made on ground the count never went through: a
    jump beyond such a change lands off the host's grid by what the change moved it.
    Where the host gives a beat too, one within roundingBeats of the beat so found,
    at the tempo of the segment it comes from, is taken as that beat (the host rounded
    it): a host that rounds its beat starts on the exact grid where it plays on at the
    tempo it played at, or starts at a tempo it never left. Up to
    maxTempoSegments are kept; past that the one spanning the fewest samples is
    forgotten, so a relocation into its stretch goes on from a neighbour instead, exact
    only where their tempos agree. Newer ground on another line (the host's tempo map
    changed) replaces what was kept there. The segments are kept over a `prepare` at
    the same sample rate (a host that deactivates and activates the plugin).

    A relocation ends every sounding note at the block's start,
    and so does Stop; a step the offset moved past either does not play. Every note
    ends where its voice's next step begins, even when its voice is gone by then, and a
    note begun again on its key ends first. A voice the engine has made since the last
    block (added, or a set loaded or restored) joins the grid as at a new position.
    Notes still sounding at a `prepare` (the host deactivated the plugin) end at the
    start of the first block after it.

    The voices play on their own channels; their devices play no part here, and nothing
    goes through the engine's timer, MIDI clock or Link paths. For as long as it exists,
    it is the engine's active timeline (SequencerEngine::setHostTimeline): the engine
    takes the host's tempo as its own and its timer has nothing to do.

    Threads: `prepare` is called while no block is processed (the host's
    set-up); `process` on the host's audio thread. `process` takes engineLock for the
    block and allocates nothing (the buffer it writes to may grow once, if the host
    gave it no room). A block with no step makes the generator's next state ahead
    (SequencerGenerator::prepareAhead), so that no step has to.
*/
class MidiBlockWriter;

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
        // The bar and the beat in it, read where there is no beat position.
        bool hasBarPosition = false;
        juce::int64 bar = 0; // bars from the timeline's start, the first is 0
        double barBeat = 0.0; // beats of `beatUnit` since the bar's start
        double beatsPerBar = 4.0;
        int beatUnit = 4; // 4: a quarter note
    };

    /** Becomes the engine's active timeline; the engine must outlive it. Message thread. */
    explicit HostTimeline (SequencerEngine& engine);

    /** Hands the engine back to its own clocks. Message thread, while no block is processed. */
    ~HostTimeline() override;

    /** Sets the sample rate and forgets the transport; the notes still sounding end
        at the start of the next block (none runs meanwhile).
    */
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

    /** True from a block in which the host said that it plays until one in which it
        said that it stopped (or one the plugin sat out). Audio thread.
    */
    bool isPlaying() const noexcept { return playing && ! restartPending; }

    /** The beat the host gives for a block, from its beat or else from its bar and
        beat in the bar (see the class comment); false where it gives neither.
    */
    static bool hostBeatOf (const Transport& transport, double& beat) noexcept;

    /** A host's tempo as the count reads it: one that is exactly a float as the
        shortest decimal that float stands for (97.3f: 97.3), any other as it is.
    */
    static double decimalTempo (double bpm) noexcept;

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

    /** For a host that reports a beat but no sample position: how far its beat may
        stray from the count as rounding (a host may round it to 1/1920 beat), and
        how far as drift, before it counts as a relocation.
    */
    static constexpr double roundingBeats = 1.0 / 960.0;
    static constexpr double driftBeats = 1.0 / 16.0;

    /** A host whose beat was a whole number of ticks (1/ticksPerBeat) in this many
        reports in a row is taken to round it to the nearest tick (see the class comment).
    */
    static constexpr double ticksPerBeat = 1920.0;
    static constexpr int minReportsOnTicks = 8;

    /** How many tempo segments the count keeps for relocations without a host beat. */
    static constexpr int maxTempoSegments = 64;

private:
    /** A stretch of samples the count went through at one tempo:
        beat = beat + (sample - start) * bpm / (60 * sampleRate) over [start, end).
    */
    struct TempoSegment
    {
        juce::int64 start = 0, end = 0;
        double beat = 0.0, bpm = 120.0;
    };

    struct SoundingNote
    {
        int channel = 1;
        int note = 0;
        double endBeat = 0.0; // the grid moment of the step it ends with,
        double endOffsetMs = 0.0; // that step's deviation (sync offset and humanize),
        juce::int64 onSample = 0; // and where it began, which its end never precedes
        juce::int64 endSample = 0; // where it ends on the present count (endSampleOf)
    };

    double beatAt (double sample) const noexcept;
    double sampleAt (double beat) const noexcept;
    /** Sets the count to `beat` at `sample` from there on, at `bpm`, in the kept
        segment on that line or a new one.
    */
    void anchor (juce::int64 sample, double beat, double bpm) noexcept;
    /** The beat at a sample, from the kept segments (see the class comment); the
        tempo of the segment it comes from in `segmentBpm` (`bpm` before any).
    */
    double seenBeatAt (juce::int64 sample, double bpm, double* segmentBpm = nullptr) const noexcept;
    double segmentBeatAt (const TempoSegment& segment, juce::int64 sample) const noexcept;
    /** The segment the count goes on in from `sample`; returns its index. */
    int enterSegment (juce::int64 sample, double beat, double bpm) noexcept;
    void removeSegment (int index) noexcept;
    /** Marks the count's segment seen up to `end`, replacing what it now covers. */
    void extendSegment (juce::int64 end) noexcept;
    /** The sample of a grid beat moved by a deviation in ms, exact and rounded. */
    double momentAt (double beat, double deviationMs) const noexcept;
    juce::int64 roundedSampleAt (double beat, double deviationMs) const noexcept;
    juce::int64 endSampleOf (const SoundingNote& note) const noexcept;
    juce::int64 firstStepFrom (juce::int64 blockStart, double stepBeats) const noexcept;
    /** The step a voice plays first where the count starts again, or where it joins. */
    juce::int64 startingStep (juce::int64 blockStart, double stepBeats, double deviationMs) const noexcept;
    void restartGridUnlocked (juce::int64 blockStart, double syncMs);
    /** For a block that goes on from the last, with the host's beat: true where that
        beat jumped (a relocation); otherwise moves the count onto it where it follows
        a tempo change or drifted (see the class comment).
    */
    bool followHostBeat (double hostBeat, juce::int64 blockStart, double bpm) noexcept;
    /** Where the host's own beat line lies, as an offset from the count's, from what a
        host that rounds to ticks gave since the count was set.
    */
    void setHostLine (double low, double high, bool centred = false) noexcept;
    void forgetHostLine() noexcept;
    static bool onTicks (double beat) noexcept;
    bool roundsToTicks() const noexcept { return beatsOnTicks >= minReportsOnTicks; }
    /** Ends the sounding notes due before `endSample` (all at or before it: `inclusive`),
        and the one on the key `channel` and `note` at `endSample`.
    */
    void endDueNotes (juce::int64 blockStart, juce::int64 endSample, bool inclusive, MidiBlockWriter& out, int channel = 0, int note = -1);
    void keepSounding (const SoundingNote& note, MidiBlockWriter& out, int offset);
    void endAllNotes (MidiBlockWriter& out, int offset);
    /** The bit of a key (channel and note) in `soundingKeys`; keys may share one. */
    static std::uint64_t keyBit (int channel, int note) noexcept;
    void forgetSounding (int index) noexcept;
    /** Sets `earliestEnd` and `soundingKeys` from the sounding notes. */
    void summarizeSounding() noexcept;

    SequencerEngine& engine;
    double sampleRate = 44100.0;
    bool playing = false;
    bool restartPending = false; // after `stop`: the next block playing starts the count again
    double currentBpm = 0.0; // 0: take the set's tempo
    juce::int64 expectedSample = 0;
    int lastBlockSamples = 0; // of the last block played
    double lastGivenBpm = 0.0, lastReadBpm = 0.0; // decimalTempo's last, kept
    int beatsOnTicks = 0; // the host's beats in a row that were whole ticks
    double lineLow = 0.0, lineHigh = 0.0; // see setHostLine
    bool lineCentred = false;
    bool anchored = false; // the count below has been set since `prepare`

    // beat = anchorBeat + (sample - anchorSample) * samplesToBeats
    juce::int64 anchorSample = 0;
    double anchorBeat = 0.0;
    double anchorBpm = 120.0;

    /** Each voice's lastStepIndex as the last block left it: a voice the engine has
        made since carries -1 where this says otherwise.
    */
    std::array<juce::int64, SequencerEngine::maxVoices> steppedTo {};

    static constexpr int maxSounding = 4 * SequencerEngine::maxVoices;
    std::array<SoundingNote, maxSounding> sounding {};
    std::array<TempoSegment, maxTempoSegments> segments {}; // by start, not overlapping
    int numSegments = 0;
    int currentSegment = -1; // the count's, once anchored
    int numSounding = 0;
    juce::int64 earliestEnd = std::numeric_limits<juce::int64>::max(); // the earliest endSample of `sounding`
    std::uint64_t soundingKeys = 0; // the keyBit of every sounding note
};
