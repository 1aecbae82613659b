#pragma once

#include "Take.h"

#include "../engine/SequencerEngine.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

/**
    Records every note the engine's voices play into a Take, whether a device hears
    it or not: one track per voice that plays.

    While recording, the recorder is the engine's play tap: on the playing thread it
    stamps each note-on and note-off with "now" and puts it into a preallocated
    lock-free ring, nothing more. The owner's thread (the message thread in the
    application) empties the ring into the take with `drain` often enough that the
    ring never fills (it holds about fifty seconds of 16 voices at 1/32 and 300 BPM);
    should it fill, events are dropped and counted, never waited for.

    One track per voice: a voice keeps its track (named after its place when the
    take began) when voices before it are removed or put back, and a voice that
    comes during the take gets a track that is free.

    A live take begins with its first note-on, so a take armed before Play starts on
    the downbeat; the renderer begins its take at a moment it chooses. Note-offs of
    notes that began before the take are left out, and notes still sounding when the
    take ends get a note-off at its end.

    `start`, `noteTempo`, `drain`, `finish` and `cancel` are called from one thread,
    the owner's; the tap runs on whichever thread plays.
*/
class TakeRecorder : private SequencerEngine::PlayTap
{
public:
    /** Reads "now" in milliseconds; defaults to juce::Time::getMillisecondCounterHiRes. */
    using TimeSource = std::function<double()>;

    /** The engine must outlive the recorder. The ring holds `ringCapacity` - 1 events. */
    explicit TakeRecorder (SequencerEngine& engine, int ringCapacity = 1 << 16);

    /** Stops listening; a take in progress is discarded. */
    ~TakeRecorder() override;

    /** Replaces the clock that stamps the events; set while not recording. */
    void setTimeSource (TimeSource source);

    /** Begins a take at the given tempo: at the first note-on sent from now, or, when
        `startNow` is true, at this moment. Discards a take in progress.
    */
    void start (double bpm, bool startNow = false);

    bool isRecording() const noexcept { return recording; }

    /** Records a tempo change at this moment, when it differs from the tempo in force
        by more than 0.05 BPM: the small wanders of a followed clock's measured tempo
        are left out, and the notes keep their real times whatever the tempo map
        says. Before the first note it replaces the starting tempo.
    */
    void noteTempo (double bpm);

    /** Moves what the tap has collected into the take. */
    void drain();

    /** Ends the take at this moment and hands it over; an empty take (no note-on)
        has no events. Does nothing but return an empty take when not recording.
    */
    Take finish();

    /** Ends the take and throws it away. */
    void cancel();

    /** The take so far (what has been drained), for a look while recording. */
    const Take& current() const noexcept { return take; }

private:
    /** One event as the tap stamps it. */
    enum class Kind : juce::uint8
    {
        noteOn,
        noteOff,
        voiceRemoved,
        voiceInserted
    };

    struct Sent
    {
        double timeMs;
        juce::int16 voice;
        juce::uint8 channel, note, velocity;
        Kind kind;
    };

    using SoundingKey = std::tuple<int, int, int>; // track, channel, note

    void notePlayed (int voiceIndex, int channel, int note, int velocity) noexcept override;
    void noteEnded (int voiceIndex, int channel, int note) noexcept override;
    void voiceRemoved (int voiceIndex) noexcept override;
    void voiceInserted (int voiceIndex) noexcept override;
    void push (Kind kind, int voiceIndex, int channel, int note, int velocity) noexcept;
    int trackOf (int voiceIndex) const;
    void keep (const Sent& sent);
    void stopListening();
    double now() const { return timeSource(); }

    SequencerEngine& engine;
    TimeSource timeSource;

    std::vector<Sent> ring;
    juce::AbstractFifo fifo;
    std::atomic<int> dropped { 0 };

    bool recording = false;
    bool begun = false;
    Take take;
    // A voice keeps its track while voices before it are removed or put back: by
    // voice index now, the track it plays into, a permutation of 0..15 whose entries
    // past the last voice are the tracks free for a voice that comes.
    std::array<juce::uint16, SequencerEngine::maxVoices> tracks;

    std::map<SoundingKey, int> sounding; // notes of this take still sounding: how many of each

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeRecorder)
};
