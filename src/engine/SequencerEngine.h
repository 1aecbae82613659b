#pragma once

#include "ClockOutput.h"
#include "EngineTimer.h"
#include "InternalTimeline.h"
#include "LinkSession.h"
#include "LinkTimeline.h"
#include "MidiClockTimeline.h"
#include "Voice.h"

#include "../midi/MIDIOutputManager.h"

#include <array>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

class MIDIClockSync;

/**
    Owns the voices and plays them on the active Timeline: the internal clock
    (`internalClock`), a MIDI clock (`midiClock`) or a Link session (`linkClock`), as
    `clockSource` says, or in a plugin the host's transport (HostTimeline). The engine
    asks the active timeline for its tempo, its due moments and its steps, never which
    kind it has; a change of clock source, the fallback from a lost MIDI clock and that
    clock's return change the active timeline.

    While the transport runs on the internal clock or Link, `hiResTimerCallback` fires
    at each due moment on the timer's own thread, steps every active voice whose next
    grid position has passed and sends the step's note event through the output
    manager. On a MIDI clock the steps come from `processClockPulse` on the MIDI input
    thread instead, and the timer only delivers delayed events and watches for the
    clock being lost. In a plugin the timer never runs: HostTimeline steps the voices
    on the host's audio thread through `playTimelineStepUnlocked`.

    `engineLock` guards the voices and every field of every voice, the per-voice
    vectors, `eventQueue`, `tempo`, `rng` and the timelines' state: every thread that
    touches them holds it. It is taken before the output manager's
    `deviceLock`, never after.
*/
class SequencerEngine : public juce::HighResolutionTimer
{
public:
    enum class ClockSource
    {
        Internal = 0,
        MidiClock = 1,
        Link = 2
    };

    /** The note event of one voice step. */
    struct QueuedMidiEvent
    {
        double timeMs = 0.0; // when to send it; 0 for events sent at once
        juce::String deviceID;
        juce::String deviceName;
        int channel = 1;
        int noteOn = -1;   // note to switch on; -1 none
        int velocity = 0;
        int noteOff = -1;  // note to switch off first; -1 none
        int voiceIndex = -1; // index in `voices` of the voice whose step this is; -1 unknown
    };

    /** What drives `hiResTimerCallback` while the transport runs: the framework's
        1 ms HighResolutionTimer, or the EngineTimer that wakes at the next due moment.
    */
    enum class TimerDriver
    {
        framework,
        precise
    };

    /** Reads "now" in milliseconds of the high-resolution counter. */
    using TimeSource = std::function<double()>;

    /** Seeds the generator from the operating system and draws one voice. The
        manager must outlive the engine. Message thread.
    */
    explicit SequencerEngine (MIDIOutputManager& outputManager);

    /** Stops the transport (silencing every voice) and the timer for good. Message thread. */
    ~SequencerEngine() override;

    //==============================================================================
    // The transport. `start`, `stop` and `loadDocument` may come from any thread at
    // once (the buttons and Load on the message thread, a clock's Start, Continue and
    // Stop on the MIDI input thread, shutdown): each is applied whole, one after the
    // other, so `isPlaying` is true exactly while a timer drives the engine and no
    // note is left sounding after a stop. None of them may be called while holding
    // engineLock: stopping waits for a running callback, which takes it.

    /** Starts the transport and the timer; does nothing while playing. On Link the
        first step waits for the session's next bar line (alone: at once), and with
        start/stop sync the session's transport starts too. Any thread but the
        engine timer's.
    */
    void start();

    /** Stops the timer (waiting for a running callback), drops queued events and
        switches off every sounding note; does nothing while stopped. On Link with
        start/stop sync the session's transport stops too. Any thread.
    */
    void stop();

    /** Load as one transport action: stops, applies the document (see fromJSON) and
        plays again if it was playing, with no other start or stop in between.
        Message thread.
    */
    void loadDocument (const juce::var& document);

    /** True while either timer driver runs. Any thread. */
    bool isTimerRunning() { return preciseTimer.isRunning() || juce::HighResolutionTimer::isTimerRunning(); }

    /** Where a transport command stands when `transportHook` is called. */
    enum class TransportStage
    {
        startBeforeTimer, // start: the engine is reset and marked playing
        stopBeforeTimer // stop: marked stopped, the timer not yet stopped
    };

    /** For tests: called on the commanding thread at each stage, inside the command. */
    std::function<void (TransportStage)> transportHook;

    //==============================================================================
    /** Applies an edit to voice `index` under engineLock, as the voice editor makes
        every change; a change of device or channel first ends the note the voice
        sounds where it went out. Nothing for an unknown index. Message thread.
    */
    void editVoice (int index, const std::function<void (Voice&)>& edit);

    /** The rule of editVoice for a voice the caller holds the lock of. */
    static void editVoiceUnlocked (Voice& voice, MIDIOutputManager& manager, const std::function<void (Voice&)>& edit);

    /** Stores the tempo clamped to 20..300 BPM; on Link it becomes the session's tempo
        for every peer. Message thread; takes engineLock.
    */
    void setTempo (float bpm);

    /** Stores the sync offset clamped to -50..50 ms. Any thread; lock-free. */
    void setSyncOffsetMs (float ms);

    /** Switches the clock source, clears `clockLost` and drops queued events. A MIDI
        clock chosen now is waited for: the engine does not fall back from it before
        its first pulse. While playing, a switch to Link moves the voices onto the
        session's next bar line, and one from Link onto the internal grid from now.
        Opening the input and resetting the follower belong to the caller. Message
        thread; takes engineLock.
    */
    void setClockSource (ClockSource source);

    /** After the fallback from a lost clock (`clockLost`), follows the MIDI clock
        again: back on `MidiClock`, `clockLost` cleared, the pulse grid restarted at
        `pulseIndex` so that pulse steps every voice. Returns false, changing nothing,
        when no clock was lost. MIDI input thread (a pulse or a Start of that clock);
        takes engineLock.
    */
    bool resumeLostClock (int pulseIndex);

    /** Chooses the outputs that receive the MIDI clock (ClockOutput::setDestinations)
        and wakes the timer, so a Start goes out at once while playing. Message thread;
        takes engineLock.
    */
    void setClockOutputs (const juce::Array<juce::MidiDeviceInfo>& outputs);

    /** Brings every voice and clock-out target in line with the output manager's
        present list (call it after MIDIOutputManager::refreshDeviceList): one whose
        device is listed under a new identifier (same name, as DeviceIdentity decides)
        takes that identifier, so it plays there and the set keeps it. One whose
        identifier another device holds now keeps its identifier and name and sends
        nothing until its own device is back. True when a voice changed.
        Message thread; takes engineLock.
    */
    bool followRenumberedDevices();

    /** True while a chosen MIDI clock has not delivered a pulse since it was chosen,
        or has been silent for 2000 ms without a fallback (the transport stopped):
        the engine waits for it. Any thread; lock-free.
    */
    bool isWaitingForClock() const;

    /** Appends a default voice with a fresh pattern, aligned to the running grid;
        nothing when 16 voices exist. Message thread; takes engineLock.
    */
    void addVoice();

    /** Puts a voice back at `index` (0 to the number of voices): its settings and
        pattern as given, its runtime state fresh, aligned to the running grid as an
        added voice is. Nothing when 16 voices exist. Message thread; takes engineLock.
    */
    void insertVoice (int index, const Voice& voice);

    /** Removes a voice, switching off its note and dropping its queued steps; the last
        voice cannot be removed. Message thread; takes engineLock.
    */
    void removeVoice (int index);

    /** Switches off every voice's sounding note (the one that really went out, where
        it went out) and drops the queued events, none of which then goes out.
        Caller holds engineLock.
    */
    void sendAllNotesOff();

    /** The session to follow when the clock source is Link (owned by the caller, who
        enables it); its `onTimelineChanged` is set to wake the timer whenever the
        session's tempo or peers change, so set it before the session is enabled, and
        destroy the session before the engine. Message thread, while stopped or on
        another clock source; null to let go.
    */
    void setLinkSession (LinkSession* session);

    /** Makes a timeline the engine does not own the active one, whatever the clock
        source: a plugin host's transport (HostTimeline), which steps the voices itself
        on the host's audio thread; the engine then runs no transport of its own.
        Null hands the voices back to the clock source's timeline. The timeline must
        stay alive until it is let go. Message thread; takes engineLock.
    */
    void setHostTimeline (Timeline* timeline);

    /** True while the clock source is Link and a session is set. Any thread. */
    bool followsLink() const;

    /** The session tempo on Link, the follower's measured tempo while a MIDI clock is
        alive, else `tempo`. Caller holds engineLock.
    */
    float getEffectiveTempo() const;

    /** True on a MIDI clock that delivered a pulse less than 2000 ms ago. Any thread; lock-free. */
    bool isClockAlive() const;

    /** Builds the note event of voice i's current step. `playingNote` changes only
        when an event really goes out. Caller holds engineLock; timer or MIDI input thread.
    */
    QueuedMidiEvent buildVoiceEventUnlocked (int voiceIndex);

    /** The tick: delivers due events, steps the voices whose grid position has
        passed and then computes `nextDueMs`. Engine timer thread (tests may call it
        directly). Takes engineLock.
    */
    void hiResTimerCallback() override;

    /** The earliest moment (time source ms) at which the next callback has work: the
        next grid position of an active voice on the internal clock, humanize offset
        included, or the front of `eventQueue`; infinity when nothing is due. A
        callback at or after this moment fires that work. Written at the end of
        every callback; any thread may read it.
    */
    std::atomic<double> nextDueMs { std::numeric_limits<double>::infinity() };

    /** How many callbacks have run, whichever driver called them. Any thread. */
    std::atomic<juce::uint64> callbackCount { 0 };

    /** Steps the voices on one incoming clock pulse, queueing the events that the sync
        offset delays. After a fallback from a lost clock, the pulse first resumes
        following it (resumeLostClock). Each voice keeps to its grid counted from the timeline's `startPulse`; a pulse
        index at or below the last one handled (the source counts from 0 again, as
        after a MIDI Start while playing) restarts the grid at that pulse.
        A step faster than the voice's division allows at maxClockBpm is held back to
        the first pulse that pace allows (the pulse is counted in droppedClockPulses),
        and a step that would cut a note of the engine's own clock shorter than
        clockReturnNoteFloorMs is taken as played by it. Allocates nothing for a step
        sent at once. MIDI input thread. Takes engineLock.
    */
    void processClockPulse (int pulseIndex);

    /** A step's note without where it goes: what a host's timeline sends. */
    struct StepNote
    {
        int channel = 1;
        int noteOn = -1; // -1: the step is silent
        int velocity = 0;
        int noteOff = -1; // the note the voice's step before built; -1 none
    };

    /** Plays voice `voiceIndex`'s step at `gridIndex` for a timeline the engine does
        not run itself (a plugin host's transport, HostTimeline): the pattern step is the
        one the grid index gives ((gridIndex + 1) mod the pattern's length, so the same
        beat of the host always plays the same step), it moves on and the step's note is
        returned, to be sent by the caller; nothing goes through the output manager,
        the event queue or the timer. `anySolo` is anyVoiceSoloUnlocked(), which the
        caller asks once for all the steps it plays. `lastStepIndex` becomes
        `gridIndex`, and `humanizeOffsetMs` the deviation of the voice's next step,
        drawn as the engine's own clock draws it. Allocates nothing and touches no
        text. Caller holds engineLock; the host's audio thread.
    */
    StepNote playTimelineStepUnlocked (int voiceIndex, juce::int64 gridIndex, bool anySolo);

    /** True while some voice is soloed, so that the others are silent. Caller holds engineLock. */
    bool anyVoiceSoloUnlocked() const noexcept;

    //==============================================================================
    /**
        Sees every note the voices play, as they play it, whether a device receives
        it or not: what a take records. Each voice's `notePlayed` is followed by one
        `noteEnded` of the same note before that voice plays another.

        Called on the playing thread (the engine timer thread, the MIDI input thread
        or the message thread) while engineLock is held: it must be quick, must not
        block, wait or allocate, and must not call the engine or the output manager.
    */
    class PlayTap
    {
    public:
        virtual ~PlayTap() = default;

        /** Voice `voiceIndex` begins `note` on `channel` (its channel, 1..16) at `velocity`. */
        virtual void notePlayed (int voiceIndex, int channel, int note, int velocity) noexcept = 0;

        /** Voice `voiceIndex` ends the note it began (index as the voices stand now). */
        virtual void noteEnded (int voiceIndex, int channel, int note) noexcept = 0;

        /** The voice at `voiceIndex` is gone (its note ended first): the voices after
            it now have the index before theirs.
        */
        virtual void voiceRemoved (int voiceIndex) noexcept = 0;

        /** A voice now stands at `voiceIndex`: the voices from there on have the index after theirs. */
        virtual void voiceInserted (int voiceIndex) noexcept = 0;
    };

    /** Installs the tap (null removes it). Takes engineLock, so once this returns the
        tap it replaced is not being called and never will be; the tap must stay alive
        until it is removed. Any thread not holding engineLock.
    */
    void setPlayTap (PlayTap* tap);

    //==============================================================================
    /** The whole set as a JSON object: "version", "globalParameters" and one object
        per voice. Message thread; takes engineLock.
    */
    juce::var toJSON() const;

    /** Applies a parsed configuration document, clamping every voice field, cutting
        the list to 16 voices and padding patterns to 32 steps. Anything unusable
        keeps the value it had (global values) or the default (voice fields); a
        document that is not an object changes nothing. The optional "clockOutputs"
        of "globalParameters" chooses the clock outputs; where it is missing, none
        is chosen. The optional "clockInput" (identifier and name) is the MIDI clock
        input; the window follows it (documentClockInput). Replacing the voices
        switches off whatever they still sound and drops their queued events;
        the caller stops the transport before and restarts it after.
        Message thread; takes engineLock.
    */
    void fromJSON (const juce::var& document);

    /** Replaces the clock the engine reads; set before the transport runs. */
    void setTimeSource (TimeSource source);

    /** With false, `start` does not start the timer: a test then calls
        `hiResTimerCallback` itself at the times it sets. Set before `start`.
    */
    void setTimerEnabled (bool shouldRunTimer) { timerEnabled = shouldRunTimer; }

    /** The stretch before each due moment that the precise timer spends spinning on the
        clock instead of asleep, in ms (EngineTimer::defaultSpinMs; 0 turns it off). Any thread.
    */
    void setTimerSpinMs (double ms) { preciseTimer.setSpinMs (ms); }

    /** Chooses the driver used by the next `start`; precise by default. */
    void setTimerDriver (TimerDriver driver) { timerDriver = driver; }

    /** The current time of the time source, in ms. Any thread. */
    double now() const { return timeSource(); }

    //==============================================================================
    // Step arithmetic shared by the timer, the clock and the editor.
    static float beatsPerStep (int division) noexcept;
    static double stepDurationFor (int division, float bpm) noexcept;
    static int pulsesPerStepFor (int division) noexcept;

    /** The first moment from `candidate` on (stepping up by the smallest amount, at most
        64 times) at which `reached (moment)` holds: a due moment computed so, and woken
        at exactly, finds its work due whatever the rounding of the check.
    */
    template <typename Reached>
    static double firstMomentReached (double candidate, Reached&& reached) noexcept
    {
        for (int guard = 0; ! reached (candidate) && guard < 64; ++guard)
            candidate = std::nextafter (candidate, std::numeric_limits<double>::infinity());
        return candidate;
    }

    /** floor (stepsSinceOrigin) as a grid index, held within +-maxGridIndex (NaN: -1). */
    static juce::int64 gridIndexOf (double stepsSinceOrigin) noexcept;
    static constexpr juce::int64 maxGridIndex = (juce::int64) 1 << 62;

    static constexpr int maxVoices = 16;

    /** A followed clock is lost this long after its last pulse; the engine then plays
        on on its internal clock. A chosen clock that has not delivered a pulse since
        it was chosen is waited for, however long.
    */
    static constexpr double clockLossMs = 2000.0;

    /** The fastest a followed MIDI clock plays: however fast its pulses come, no voice
        steps more often than its division allows at this tempo, nor more than once in
        the span of the pulses since its last step at this tempo (a Start restarting the
        grid may bring a step sooner than its division, never sooner than its pulses).
    */
    static constexpr double maxClockBpm = 300.0;

    /** How much earlier than that pace a pulse step may come, room for a clock's jitter:
        half a pulse at maxClockBpm. It moves single steps, never the pace itself: over
        any stretch of time a voice makes at most one step more than the pace allows.
    */
    static constexpr double clockPaceToleranceMs = 0.5 * 60000.0 / (maxClockBpm * 24.0);

    /** The shortest a note of the engine's own clock lasts when a MIDI clock takes over
        (its pulses return after the fallback, or it is chosen while playing): a pulse
        step sooner than this after the voice's last step on the engine's clock, while
        that step's note sounds, is taken as played by that note.
    */
    static constexpr double clockReturnNoteFloorMs = 5.0;

    /** How many pulses held back the step of at least one voice, as faster than
        maxClockBpm allows (a clock flooding the input). Any thread; lock-free.
    */
    std::atomic<juce::uint64> droppedClockPulses { 0 };

    //==============================================================================
    MIDIOutputManager& outputManager;
    /** The MIDI clock sent to the chosen outputs while running on the internal clock. Guarded by engineLock. */
    ClockOutput clockOutput { outputManager };
    std::vector<Voice> voices;
    /** The engine's own clock, and the grid every other clock aligns to and falls back on. */
    InternalTimeline internalClock { *this };

    /** Where each voice's grid stands, as the active timeline writes it: its origin, its
        last step's grid index, the length of a step and the humanize deviation of the
        next step.
    */
    std::vector<double> voiceStartMs;
    std::vector<juce::int64> lastStepIndex; // grid index of each voice's last step; on a host's timeline (HostTimeline), steps from the host's beat 0
    std::vector<double> stepDurationMs;
    std::vector<double> humanizeOffsetMs;
    std::vector<int> builtNote; // note-on of the voice's last built step; -1 none

    /** Per voice, the output port its steps go to (for the identifier it was found
        by) and the one its sounding note went out on.
    */
    struct VoicePort
    {
        juce::String deviceID;
        MIDIOutputManager::PortHandle route, playing;
    };
    std::vector<VoicePort> voicePorts;
    /** Per voice, the note it plays for the play tap (-1 none), routed or not. */
    struct PlayedNote
    {
        int note = -1;
        int channel = 1;
    };
    std::vector<PlayedNote> playedNotes;
    /** Per voice, when its last step on a clock the engine timer wakes (internal or
        Link) went out: a MIDI clock taking over does not cut that step's note short.
    */
    std::vector<double> ownClockStepMs;
    std::deque<QueuedMidiEvent> eventQueue;
    std::atomic<float> syncOffsetMs { 0.0f };
    SequencerGenerator rng;
    juce::CriticalSection engineLock;
    std::atomic<bool> isPlaying { false };
    float tempo = 120.0f;
    std::atomic<ClockSource> clockSource { ClockSource::Internal };
    MIDIClockSync* clockSync = nullptr;
    std::atomic<bool> clockLost { false };

    /** The clock source last chosen (what a set saves; a lost clock does not change it). */
    std::atomic<ClockSource> chosenClockSource { ClockSource::Internal };
    /** The clock source the last loaded set asked for; unset when it named none. Message thread. */
    std::optional<ClockSource> documentClockSource;
    /** The MIDI clock input followed (identifier and name), which a set saves as
        "clockInput" with "midiClock"; set by the window's clock menu. Guarded by engineLock.
    */
    juce::MidiDeviceInfo clockInput;
    /** The clock input the last loaded set named; unset when it named none (older
        sets). Message thread.
    */
    std::optional<juce::MidiDeviceInfo> documentClockInput;
    /** Share Play and Stop over Link: the option as a set keeps it; the owner applies it to the session. */
    std::atomic<bool> linkStartStopSync { false };

    /** The voices on a Link session's grid, while the clock source is Link. */
    LinkTimeline linkClock { *this };
    /** The voices on the pulses of the MIDI clock `clockSync` follows, while the clock source is MidiClock. */
    MidiClockTimeline midiClock { *this };

private:
    friend class InternalTimeline;
    friend class LinkTimeline;
    friend class MidiClockTimeline;

    /** Adds the per-voice state of one more voice, at its starting values. */
    void appendVoiceTiming();

    /** Calls f on every per-voice vector (all but `voices`), which stay as long as
        `voices` and in its order: erasing, moving and clearing walk this one list.
    */
    template <typename Function>
    void forEachVoiceVector (Function&& f)
    {
        f (voiceStartMs);
        f (lastStepIndex);
        f (stepDurationMs);
        f (humanizeOffsetMs);
        f (builtNote);
        f (voicePorts);
        f (playedNotes);
        f (ownClockStepMs);
        midiClock.forEachVoiceVector (f);
    }
    /** Sets the timing of the last voice so it joins the running grid. Caller holds engineLock. */
    void alignLastVoiceUnlocked();
    void playStepUnlocked (int voiceIndex, QueuedMidiEvent& event);
    /** Moves voice i's pattern on to step `position` mod its length (the generator's
        draws for it): its own next step on the engine's clocks, the step the grid
        index gives on a host's timeline.
    */
    void advanceVoiceUnlocked (int voiceIndex, juce::int64 position);
    /** What buildVoiceEventUnlocked builds but the device's identifier and name. */
    StepNote buildStepNoteUnlocked (int voiceIndex, bool anySolo);
    void switchOffVoiceUnlocked (size_t voiceIndex);
    /** True when the voice's sounding note went out on another device or channel than it now has. */
    static bool isRerouted (const Voice& voice) noexcept;
    /** The rule of editVoice for voice i of `voices`. Caller holds engineLock. */
    void editOwnVoiceUnlocked (size_t voiceIndex, const std::function<void (Voice&)>& edit);
    /** Plays voice i's next step now, at grid position `gridIndex`, and draws its
        humanize offset for the step after; `nowMs` is the time of the wake-up that
        plays it. Caller holds engineLock.
    */
    void fireStepUnlocked (size_t voiceIndex, juce::int64 gridIndex, double nowMs);
    void drawHumanizeOffsetUnlocked (size_t voiceIndex);
    void sendEventUnlocked (const QueuedMidiEvent& event);
    void wakeTimer();
    void deliverDueEvents();
    /** The timelines the engine owns, in the order Timeline::startUnlocked gives. */
    std::array<Timeline*, 3> ownTimelines() noexcept { return { &internalClock, &midiClock, &linkClock }; }
    /** The timeline of a clock source. */
    Timeline* timelineFor (ClockSource source) noexcept;
    /** Makes `source` the clock the voices step on. Caller holds engineLock. */
    void activateUnlocked (ClockSource source) noexcept;
    bool followsMidiClock() const;
    double computeNextDueUnlocked() const;
    juce::int64 gridIndexUnlocked (size_t voiceIndex, double timeMs, double stepMs) const;
    /** Plays voice i's next step, due at `dueMs` (a MIDI clock's pulse moved by the sync
        offset): at once when due, else queued for the timer. True when queued.
    */
    bool playStepDelayedUnlocked (size_t voiceIndex, double dueMs);
    /** The MIDI clock followed is lost: the voices play on on the internal clock from `nowMs`. */
    void fallBackToInternalClockUnlocked (double nowMs);
    bool hasQueuedEventUnlocked (int voiceIndex) const;
    void discardQueuedEventsUnlocked (int voiceIndex);

    /** The timeline of `clockSource`, set with it, or the host's while one is set. */
    std::atomic<Timeline*> activeTimeline { &internalClock };
    Timeline* hostTimeline = nullptr; // guarded by engineLock

    TimeSource timeSource;
    PlayTap* playTap = nullptr; // guarded by engineLock
    std::recursive_mutex transportMutex; // taken before engineLock, never while holding it
    bool timerEnabled = true;
    TimerDriver timerDriver = TimerDriver::precise;
    bool sharingTransport = true; // false while Load stops and restarts: the peers play on
    EngineTimer preciseTimer { [this]
                               {
                                   hiResTimerCallback();
                                   return nextDueMs.load() - now();
                               } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerEngine)
};
