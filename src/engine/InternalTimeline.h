#pragma once

#include "Timeline.h"

class SequencerEngine;

/**
    The engine's own clock: each voice steps on a grid counted in milliseconds from the
    moment playing began, at the set's tempo, polled by the engine timer at each due
    moment. The MIDI clock the engine sends (clock out) runs on it.

    Its grid is also the base of the other timelines: every start counts it from the
    start, a voice added while playing joins it, and the fallback from a lost MIDI
    clock plays on it from the moment of the loss.

    Threads: as Timeline; `originMs` is guarded by engineLock.
*/
class InternalTimeline final : public Timeline
{
public:
    explicit InternalTimeline (SequencerEngine& engine)
        : engine (engine) {}

    Wake wake() const noexcept override { return Wake::engineTimer; }
    float tempoUnlocked() const override;
    void startUnlocked (double nowMs) override;
    void alignNewVoiceUnlocked (size_t voiceIndex, double nowMs) override;
    void stepDueVoices() override;
    double nextDueUnlocked() const override;
    bool drivesClockOut (double& origin) const override;

    /** Counts every voice's grid from `nowMs` again at the engine's present tempo, the
        last step of each at `lastStep` (-1: the first step is due at once). Caller
        holds engineLock.
    */
    void restartUnlocked (double nowMs, juce::int64 lastStep);

    /** The moment the grid counts from (time source ms): the start of playing, or the
        moment it was counted again. Guarded by engineLock.
    */
    double originMs = 0.0;

private:
    SequencerEngine& engine;
};
