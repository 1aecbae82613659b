#pragma once

#include "engine/LinkSession.h"

#include <atomic>
#include <functional>
#include <mutex>

/**
    A Link session of the tests' own, in the engine's time base and on a settable
    clock: no network. It behaves as the real one does where the engine relies on
    it: alone, a start puts beat 0 on now; with peers the grid stays where it is;
    a tempo change keeps the beat of the moment it happens.
*/
class ManualLinkSession : public LinkSession
{
public:
    explicit ManualLinkSession (std::function<double()> clock)
        : now (std::move (clock)) {}

    void setEnabled (bool e) override { enabled = e; }
    bool isEnabled() const override { return enabled; }
    void setStartStopSyncEnabled (bool e) override { sync = e; }
    bool isStartStopSyncEnabled() const override { return sync; }
    int numPeers() const override { return peers; }
    double currentTempo() const override { return get().tempo; }

    Timeline captureOnEngineThread() override
    {
        ++engineCaptures;
        return get();
    }

    Timeline captureOnAppThread() override
    {
        ++appCaptures;
        return get();
    }

    void setTempo (double bpm) override { changeTempo (bpm, now()); }

    Timeline requestStart() override
    {
        const juce::ScopeGuard after { [this]
                                       { if (onRequestStart) onRequestStart(); } };
        const std::lock_guard<std::mutex> l (lock);
        const auto t = now();
        if (! timeline.isPlaying)
        {
            if (peers == 0)
            {
                timeline.refMs = t;
                timeline.refBeat = 0.0;
            }
            if (sync)
            {
                timeline.isPlaying = true;
                timeline.playStateMs = t;
            }
        }
        return timeline;
    }

    void requestStop() override
    {
        const std::lock_guard<std::mutex> l (lock);
        if (sync && timeline.isPlaying)
        {
            timeline.isPlaying = false;
            timeline.playStateMs = now();
        }
    }

    //==============================================================================
    // What a peer does.

    /** The grid: `beat` falls on `atMs`, at `bpm`. */
    void setGrid (double bpm, double atMs, double beat)
    {
        const std::lock_guard<std::mutex> l (lock);
        timeline.tempo = bpm;
        timeline.refMs = atMs;
        timeline.refBeat = beat;
    }

    /** A tempo change at `atMs`, keeping the beat of that moment; tells the engine. */
    void changeTempo (double bpm, double atMs)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            timeline.refBeat = timeline.beatAt (atMs);
            timeline.refMs = atMs;
            timeline.tempo = bpm;
        }
        if (onTimelineChanged)
            onTimelineChanged();
    }

    /** A peer's shared Play or Stop at `atMs`, as the session reports it. */
    void peerStartStop (bool playing, double atMs)
    {
        {
            const std::lock_guard<std::mutex> l (lock);
            timeline.isPlaying = playing;
            timeline.playStateMs = atMs;
        }
        if (sync && onStartStop)
            onStartStop (playing);
    }

    Timeline get() const
    {
        const std::lock_guard<std::mutex> l (lock);
        return timeline;
    }

    /** Called as requestStart returns, on the starting thread: a test can move the
        clock there, as a busy machine puts off what follows the request.
    */
    std::function<void()> onRequestStart;

    std::atomic<int> peers { 1 };
    std::atomic<int> engineCaptures { 0 }, appCaptures { 0 };

private:
    std::function<double()> now;
    mutable std::mutex lock;
    Timeline timeline;
    std::atomic<bool> enabled { false }, sync { false };
};
