#pragma once

#include <juce_core/juce_core.h>

/**
    A clock the engine steps its voices on: the engine's own clock, a followed MIDI
    clock, a Link session, a plugin host's transport.

    The engine keeps what every clock shares: the voices, building and sending a step,
    humanize, the sounding notes, the play tap and engineLock. It also keeps where each
    voice's grid stands, as one playhead that the active timeline writes: per voice the
    grid's origin (`voiceStartMs`), the index of its last step (`lastStepIndex`), the
    length of a step (`stepDurationMs`) and its humanize deviation. What a clock needs
    beyond that (the pulse count of a MIDI clock, the session grid of Link, the sample
    count of a host) is the timeline's own.

    Exactly one timeline is active. The engine asks the active one when its next step
    is due, has it play the steps that are due and takes its tempo; it never asks which
    kind it has. A switch of clock source, the fallback from a lost MIDI clock and that
    clock's return are each a change of the active timeline. On a switch while playing
    the one left hands the voices over (`leaveUnlocked`) and the one taken up places
    them on its grid (`takeOverUnlocked`); the fallback counts the internal grid from
    the moment of the loss, and the return counts the pulse grid from the pulse that
    brought the clock back.

    Threads: the calls named ...Unlocked are made with engineLock held; the others say
    which thread calls them and take the lock themselves where they need it.
*/
class Timeline
{
public:
    virtual ~Timeline() = default;

    /** What makes the engine play this timeline's steps. */
    enum class Wake
    {
        engineTimer, // the engine timer, at the moment nextDueUnlocked gives (internal clock, Link)
        clockPulse, // each pulse on the MIDI input thread; the timer only watches for loss
        hostBlock // each block of the host's audio thread; the engine's timer never runs
    };

    virtual Wake wake() const noexcept = 0;

    /** The tempo the steps follow now, in BPM. Any thread; reads only lock-free state
        or state the caller guards with engineLock.
    */
    virtual float tempoUnlocked() const = 0;

    /** Play was asked for while this timeline is active, at `requestedMs`: what must be
        asked of the clock before the transport starts (a session's bar line). The
        commanding thread, without engineLock.
    */
    virtual void prepareStart (double /*requestedMs*/) {}

    /** The transport starts at `nowMs`. Called on every timeline the engine owns,
        active or not, in the order internal, MIDI clock, Link: the internal grid is
        the base every clock aligns new voices to and falls back on, and a clock taken
        up while playing counts from this run. The voices have been reset (step 0,
        nothing sounding) before.
    */
    virtual void startUnlocked (double nowMs) = 0;

    /** The transport stops while this timeline is active; `peersFollow` is false while
        a Load stops and restarts it. The commanding thread, without engineLock.
    */
    virtual void stopping (bool /*peersFollow*/) {}

    /** The user chose a tempo while this timeline is active (clamped already). Message
        thread, without engineLock.
    */
    virtual void tempoChosen (float /*bpm*/) {}

    /** The user chose this timeline's clock at `nowMs` (again, or while stopped: a
        choice, whether or not it changes the active timeline).
    */
    virtual void chosenUnlocked (double /*nowMs*/) {}

    /** This timeline is about to become active; `whilePlaying` as the transport stands.
        Message thread, without engineLock.
    */
    virtual void prepareTakeOver (bool /*whilePlaying*/) {}

    /** While playing, this timeline stops being the active one at `nowMs`. */
    virtual void leaveUnlocked (double /*nowMs*/) {}

    /** While playing, this timeline has just become the active one at `nowMs`. */
    virtual void takeOverUnlocked (double /*nowMs*/) {}

    /** The last voice was just appended at `nowMs` while playing with other voices,
        and has been put on the internal grid: this timeline sets its own state for it.
        Called on every timeline the engine owns, active or not, in the order of
        startUnlocked.
    */
    virtual void alignNewVoiceUnlocked (size_t /*voiceIndex*/, double /*nowMs*/) {}

    /** Polled first in every engine timer callback while playing and this timeline is
        active: where the clock itself may have changed (a MIDI clock gone silent).
        Engine timer thread, without engineLock.
    */
    virtual void watch() {}

    /** Plays every voice whose step is due now. Engine timer thread, without engineLock
        (a clock may have to be read before the lock is taken); takes it.
    */
    virtual void stepDueVoices() {}

    /** The earliest moment (time source ms) at which the engine timer has work for this
        timeline: a voice's next step, or the moment it must look at the clock again;
        infinity when nothing is due. A callback at or after this moment finds that
        work due.
    */
    virtual double nextDueUnlocked() const = 0;

    /** True when the MIDI clock the engine sends (clock out) runs on this timeline,
        with its pulse 0 at `originMs`.
    */
    virtual bool drivesClockOut (double& /*originMs*/) const { return false; }
};
