#pragma once

#include "Timeline.h"

#include <atomic>
#include <limits>
#include <vector>

class SequencerEngine;

/**
    The voices step on an external MIDI clock's pulses: each voice keeps to its grid of
    pulses counted from `startPulse`, and the steps are played as the pulses arrive on
    the MIDI input thread (SequencerEngine::processClockPulse), not by the engine timer,
    which only delivers the events the sync offset delays and watches for the clock
    being lost. A clock silent for SequencerEngine::clockLossMs is lost: the engine
    falls back to its internal clock, and takes the clock up again at its next pulse or
    Start (resumeUnlocked).

    Threads: as Timeline. Everything here is guarded by engineLock but `lastPulse`,
    which is atomic.
*/
class MidiClockTimeline final : public Timeline
{
public:
    explicit MidiClockTimeline (SequencerEngine& engine)
        : engine (engine) {}

    Wake wake() const noexcept override { return Wake::clockPulse; }
    float tempoUnlocked() const override;
    void startUnlocked (double nowMs) override;
    void chosenUnlocked (double nowMs) override { waitStartMs = nowMs; }
    void alignNewVoiceUnlocked (size_t voiceIndex, double nowMs) override;
    void watch() override;
    double nextDueUnlocked() const override;

    /** Plays the steps of the voices due at this pulse (see SequencerEngine::processClockPulse).
        MIDI input thread, while playing on this clock; takes engineLock.
    */
    void pulse (int pulseIndex);

    /** Follows the clock again after a loss, from `pulseIndex`: the pulse grid starts
        there, so that pulse steps every voice. Caller holds engineLock and has made
        this timeline the active one.
    */
    void resumeUnlocked (int pulseIndex, double nowMs);

    /** True on a followed clock that delivered a pulse less than clockLossMs ago. Any thread; lock-free. */
    bool isAlive() const;

    /** True when the clock has delivered a pulse since it was chosen, playing began,
        or its Start came back after a loss. Caller holds engineLock.
    */
    bool hasPulseSinceChosenUnlocked() const;

    /** Keeps the per-voice state in line with the engine's voices: one more voice at
        its starting values, and each vector (for erasing, moving and clearing).
    */
    void appendVoice();

    template <typename Function>
    void forEachVoiceVector (Function&& f)
    {
        f (nextPulse);
        f (pulsesPerStep);
        f (pace);
    }

    /** The pulse the voices' grids count from. */
    int startPulse = 0;
    /** Per voice, the pulse of its next step and the pulses a step of its division spans. */
    std::vector<int> nextPulse;
    std::vector<int> pulsesPerStep;
    /** The last pulse handled (-1: none since the start). */
    std::atomic<int> lastPulse { -1 };

private:
    int nextGridPulse (int p, int h) const;
    void reanchorUnlocked (int pulse);

    SequencerEngine& engine;

    /** Per voice, the pace of its pulse steps: the moment its last one stands for at the
        pace of maxClockBpm (never earlier than it came), and the count of pulses
        (`pulsesSeen`) when it came.
    */
    struct Pace
    {
        double stepMs = -std::numeric_limits<double>::infinity();
        juce::int64 stepCount = 0;
    };
    std::vector<Pace> pace;
    juce::int64 pulsesSeen = 0; // pulses handled while playing
    double waitStartMs = 0.0; // when the clock was chosen, playing began, or its Start came back after a loss
};
