#include "MidiClockTimeline.h"

#include "MIDIClockSync.h"
#include "SequencerEngine.h"

#include <algorithm>
#include <cmath>

float MidiClockTimeline::tempoUnlocked() const
{
    return isAlive() ? (float) engine.clockSync->bpm.load() : engine.tempo;
}

bool MidiClockTimeline::isAlive() const
{
    auto* sync = engine.clockSync;
    return engine.followsMidiClock()
           && sync->receivingClock
           && engine.now() - sync->lastClockTimeMs < SequencerEngine::clockLossMs;
}

bool MidiClockTimeline::hasPulseSinceChosenUnlocked() const
{
    auto* sync = engine.clockSync;
    return sync != nullptr && sync->receivingClock && sync->lastClockTimeMs >= waitStartMs;
}

void MidiClockTimeline::appendVoice()
{
    nextPulse.push_back (0);
    pulsesPerStep.push_back (0);
    pace.emplace_back();
}

void MidiClockTimeline::startUnlocked (double t)
{
    // Counted from the clock's present pulse when it is followed; from 0 otherwise, for
    // a clock taken up while playing.
    const auto origin = engine.followsMidiClock() ? engine.clockSync->pulseCount.load() : 0;
    startPulse = origin;

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        pulsesPerStep[i] = SequencerEngine::pulsesPerStepFor (engine.voices[i].division);
        nextPulse[i] = origin;
    }

    lastPulse = -1;
    waitStartMs = t;
}

void MidiClockTimeline::alignNewVoiceUnlocked (size_t i, double)
{
    // Its first step on the pulse of the grid that comes next.
    const auto h = SequencerEngine::pulsesPerStepFor (engine.voices[i].division);
    pulsesPerStep[i] = h;
    nextPulse[i] = 0;

    if (engine.followsMidiClock())
    {
        const auto f = juce::jmax (engine.clockSync->pulseCount.load(), lastPulse.load() + 1);
        nextPulse[i] = f > startPulse ? startPulse + h * ((f - startPulse + h - 1) / h) : startPulse;
    }
}

//==============================================================================
double MidiClockTimeline::nextDueUnlocked() const
{
    // 2000 ms after the last pulse; a clock that has not come since it was chosen
    // is waited for as long as it takes.
    if (! engine.followsMidiClock() || engine.clockLost || ! engine.isPlaying || ! hasPulseSinceChosenUnlocked())
        return std::numeric_limits<double>::infinity();

    const auto from = engine.clockSync->lastClockTimeMs.load();
    const auto limit = SequencerEngine::clockLossMs;

    // The first moment at which the check in watch() sees the limit reached.
    return SequencerEngine::firstMomentReached (from + limit, [from, limit] (double m)
                                                { return m - from >= limit; });
}

void MidiClockTimeline::watch()
{
    if (! engine.followsMidiClock() || engine.clockLost)
        return;

    const juce::ScopedLock sl (engine.engineLock);
    // A clock that has not sent a pulse since it was chosen is waited for, not lost.
    const auto t = engine.now();
    const auto lost = hasPulseSinceChosenUnlocked() && t - engine.clockSync->lastClockTimeMs >= SequencerEngine::clockLossMs;

    if (lost)
        engine.fallBackToInternalClockUnlocked (t);
}

void MidiClockTimeline::resumeUnlocked (int p, double t)
{
    waitStartMs = t; // after a Start, its pulses are waited for as after a choice
    reanchorUnlocked (p);
    lastPulse = p - 1;
}

//==============================================================================
void MidiClockTimeline::pulse (int p)
{
    const juce::ScopedLock sl (engine.engineLock);
    const auto t = engine.now();
    const auto bpm = engine.getEffectiveTempo();
    auto offset = (double) engine.syncOffsetMs.load();
    int lookahead = 0;

    if (offset < 0.0)
    {
        const auto pulseMs = 60000.0 / ((double) bpm * 24.0);
        if (pulseMs > 0.0)
        {
            lookahead = (int) std::ceil (juce::jmin (-offset / pulseMs, 1.0e6));
            offset = juce::jmax (0.0, offset + lookahead * pulseMs);
        }
    }

    // The source counts from 0 again (a Start while playing, or a follower reset
    // under a running transport): the grid starts again at this pulse.
    if (p <= lastPulse || p < startPulse)
        reanchorUnlocked (p);

    ++pulsesSeen;
    const auto q = p + lookahead;
    const auto due = t + offset;
    const auto pulseMsAtMax = 60000.0 / (SequencerEngine::maxClockBpm * 24.0);
    bool queued = false;
    bool heldBack = false;

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        auto& v = engine.voices[i];
        if (! v.active)
            continue;

        const auto h = SequencerEngine::pulsesPerStepFor (v.division);

        if (pulsesPerStep[i] != 0 && pulsesPerStep[i] != h)
            nextPulse[i] = nextGridPulse (q, h);

        pulsesPerStep[i] = h;

        if (q < nextPulse[i])
            continue;

        // No faster than maxClockBpm allows, whatever the pulses do: this step stands
        // for the pulses since the voice's last one, a step at most, at that tempo;
        // one more than the tolerance ahead of that pace waits, still due, for the
        // first pulse the pace allows.
        auto& voicePace = pace[i];
        const auto span = (double) juce::jmin ((juce::int64) h, pulsesSeen - voicePace.stepCount) * pulseMsAtMax;
        if (t < voicePace.stepMs + span - SequencerEngine::clockPaceToleranceMs)
        {
            heldBack = true;
            continue;
        }

        // Stay on the grid counted from startPulse: with a lookahead, q + h would
        // shift every later step of this voice by the lookahead.
        nextPulse[i] = nextGridPulse (q, h);

        // A step of the engine's own clock went out just before (the fallback, as the
        // clock returns): its note stands for this step rather than being cut short.
        if (v.playingNote >= 0 && due - engine.ownClockStepMs[i] < SequencerEngine::clockReturnNoteFloorMs)
            continue;

        voicePace.stepMs = juce::jmax (t, voicePace.stepMs + span);
        voicePace.stepCount = pulsesSeen;
        engine.voiceStartMs[i] = t;
        engine.lastStepIndex[i] = 0;
        engine.stepDurationMs[i] = SequencerEngine::stepDurationFor (v.division, bpm);
        engine.humanizeOffsetMs[i] = 0.0;

        if (engine.playStepDelayedUnlocked (i, due))
            queued = true;
    }

    lastPulse = p;

    if (heldBack)
        engine.droppedClockPulses.fetch_add (1, std::memory_order_relaxed);

    // The event may be due before the timer's present sleep ends; and a timer that
    // sleeps for ever (a clock waited for) must now watch for this clock's loss.
    if (queued || ! std::isfinite (engine.nextDueMs.load()))
        engine.wakeTimer();
}

int MidiClockTimeline::nextGridPulse (int p, int h) const
{
    return startPulse + h * (p < startPulse ? 0 : (p - startPulse) / h + 1);
}

void MidiClockTimeline::reanchorUnlocked (int p)
{
    startPulse = p;

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        nextPulse[i] = p;
        pulsesPerStep[i] = SequencerEngine::pulsesPerStepFor (engine.voices[i].division);
    }
}
