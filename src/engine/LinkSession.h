#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    A shared tempo and beat grid with the other programs on the network: the clock
    source "Link".

    Every time here is in milliseconds of the engine's time base (the high-resolution
    counter); the implementation converts its own clock once per capture. The grid is
    read with a quantum of 4 beats: beat values whose phase in the bar is shared by
    every peer.

    Threads: `captureOnEngineThread` is called only by the engine timer's callback and
    never waits (no lock that the network side holds for long, no network I/O). Every
    other call comes from application threads (the message thread, the thread of a
    start or stop), and may take a short lock. The callbacks run on the session's own
    thread.
*/
class LinkSession
{
public:
    static constexpr double quantum = 4.0;

    /** The session's grid as captured at one moment. Plain data; linear in time. */
    struct Timeline
    {
        double tempo = 120.0; // BPM
        double refMs = 0.0; // a moment ...
        double refBeat = 0.0; // ... and the beat (quantum 4) that falls on it
        bool isPlaying = false; // the shared transport, when start/stop sync is on
        double playStateMs = 0.0; // when the shared transport last started or stopped

        double msPerBeat() const noexcept { return 60000.0 / tempo; }
        double beatAt (double ms) const noexcept { return refBeat + (ms - refMs) / msPerBeat(); }
        double timeAt (double beat) const noexcept { return refMs + (beat - refBeat) * msPerBeat(); }
    };

    virtual ~LinkSession() = default;

    /** Joins (true) or leaves the session. Only while the user has chosen Link. Message thread. */
    virtual void setEnabled (bool shouldBeEnabled) = 0;
    virtual bool isEnabled() const = 0;

    /** Shares Play and Stop with the peers that have it on too. Message thread. */
    virtual void setStartStopSyncEnabled (bool shouldBeEnabled) = 0;
    virtual bool isStartStopSyncEnabled() const = 0;

    /** The number of other peers in the session. Any thread. */
    virtual int numPeers() const = 0;

    /** The session tempo as last known (BPM). Any thread; lock-free. */
    virtual double currentTempo() const = 0;

    /** The grid now, with the real-time-safe capture. Engine timer thread only. */
    virtual Timeline captureOnEngineThread() = 0;

    /** The grid now, with the application-thread capture. Application threads. */
    virtual Timeline captureOnAppThread() = 0;

    /** Sets the session's tempo for every peer, from now on. Application threads. */
    virtual void setTempo (double bpm) = 0;

    /** Play was pressed: puts beat 0 on the next bar of the session (at once when
        alone) and, with start/stop sync, starts the shared transport. Returns the
        grid after the request. Application threads.
    */
    virtual Timeline requestStart() = 0;

    /** Stop was pressed: with start/stop sync, stops the shared transport. Application threads. */
    virtual void requestStop() = 0;

    /** The number of peers or the tempo changed. Session thread; set before enabling. */
    std::function<void()> onTimelineChanged;

    /** With start/stop sync on, the shared transport started (true) or stopped.
        Session thread; set before enabling.
    */
    std::function<void (bool isPlaying)> onStartStop;
};
