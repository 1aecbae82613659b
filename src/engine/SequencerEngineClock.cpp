// The MIDI clock side of the engine: steps driven by incoming pulses, and the
// fallback to the internal clock when the pulses stop.

#include "SequencerEngine.h"

#include "MIDIClockSync.h"

#include <algorithm>
#include <cmath>
#include <limits>

double SequencerEngine::clockLossDueUnlocked() const
{
    // 2000 ms after the last pulse; a clock that has not come since it was chosen
    // is waited for as long as it takes.
    if (! followsMidiClock() || clockLost || ! isPlaying || ! hasPulseSinceChosen())
        return std::numeric_limits<double>::infinity();

    const auto from = clockSync->lastClockTimeMs.load();
    const auto limit = clockLossMs;

    // The first moment at which the check below sees the limit reached.
    return firstMomentReached (from + limit, [from, limit] (double m) { return m - from >= limit; });
}

void SequencerEngine::checkClockLoss()
{
    if (! followsMidiClock() || clockLost)
        return;

    const juce::ScopedLock sl (engineLock);
    // A clock that has not sent a pulse since it was chosen is waited for, not lost.
    const auto t = now();
    const auto lost = hasPulseSinceChosen() && t - clockSync->lastClockTimeMs >= clockLossMs;

    if (! lost)
        return;

    clockLost = true;
    activateUnlocked (ClockSource::Internal);
    sendAllNotesOff();

    internalClock.restartUnlocked (t, -1);
}

bool SequencerEngine::hasPulseSinceChosen() const
{
    return clockSync != nullptr && clockSync->receivingClock && clockSync->lastClockTimeMs >= clockWaitStartMs;
}

bool SequencerEngine::isWaitingForClock() const
{
    return followsMidiClock() && ! clockLost && ! isClockAlive();
}

bool SequencerEngine::resumeLostClock (int pulse)
{
    {
        const juce::ScopedLock sl (engineLock);

        if (! clockLost || clockSync == nullptr)
            return false;

        // Back from the internal clock the fallback played on: its notes end with the
        // voices' next steps, which come from the pulses again from this one on.
        clockLost = false;
        activateUnlocked (ClockSource::MidiClock);
        clockWaitStartMs = now(); // after a Start, its pulses are waited for as after a choice
        discardQueuedEventsUnlocked (-1);
        reanchorPulseGridUnlocked (pulse);
        lastClockPulse = pulse - 1;
    }

    wakeTimer(); // the internal clock's next step is no longer due
    return true;
}

void SequencerEngine::processClockPulse (int pulse)
{
    if (clockSource != ClockSource::MidiClock && ! resumeLostClock (pulse))
        return;

    if (! isPlaying)
        return;

    const juce::ScopedLock sl (engineLock);
    const auto t = now();
    const auto bpm = getEffectiveTempo();
    auto offset = (double) syncOffsetMs.load();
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
    if (pulse <= lastClockPulse || pulse < startPulse)
        reanchorPulseGridUnlocked (pulse);

    ++clockPulsesSeen;
    const auto p = pulse + lookahead;
    const auto due = t + offset;
    const auto pulseMsAtMax = 60000.0 / (maxClockBpm * 24.0);
    bool queued = false;
    bool heldBack = false;

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& v = voices[i];
        if (! v.active)
            continue;

        const auto h = pulsesPerStepFor (v.division);

        if (pulsesPerStep[i] != 0 && pulsesPerStep[i] != h)
            nextPulse[i] = nextGridPulse (p, h);

        pulsesPerStep[i] = h;

        if (p < nextPulse[i])
            continue;

        // No faster than maxClockBpm allows, whatever the pulses do: this step stands
        // for the pulses since the voice's last one, a step at most, at that tempo;
        // one more than the tolerance ahead of that pace waits, still due, for the
        // first pulse the pace allows.
        auto& pace = clockPace[i];
        const auto span = (double) juce::jmin ((juce::int64) h, clockPulsesSeen - pace.pulseStepCount) * pulseMsAtMax;
        if (t < pace.pulseStepMs + span - clockPaceToleranceMs)
        {
            heldBack = true;
            continue;
        }

        // Stay on the grid counted from startPulse: with a lookahead, p + h would
        // shift every later step of this voice by the lookahead.
        nextPulse[i] = nextGridPulse (p, h);

        // A step of the engine's own clock went out just before (the fallback, as the
        // clock returns): its note stands for this step rather than being cut short.
        if (v.playingNote >= 0 && due - pace.ownClockStepMs < clockReturnNoteFloorMs)
            continue;

        pace.pulseStepMs = juce::jmax (t, pace.pulseStepMs + span);
        pace.pulseStepCount = clockPulsesSeen;
        voiceStartMs[i] = t;
        lastStepIndex[i] = 0;
        stepDurationMs[i] = stepDurationFor (v.division, bpm);
        humanizeOffsetMs[i] = 0.0;

        QueuedMidiEvent event;
        playStepUnlocked ((int) i, event);
        event.timeMs = due;

        // A step must not overtake an earlier step of its voice still waiting
        // (after the offset was lowered), or that one's note would never be switched off.
        if (due <= now() + 0.5 && ! hasQueuedEventUnlocked ((int) i))
            sendEventUnlocked (event);
        else
        {
            eventQueue.push_back (event);
            queued = true;
        }
    }

    lastClockPulse = pulse;

    if (heldBack)
        droppedClockPulses.fetch_add (1, std::memory_order_relaxed);

    // The event may be due before the timer's present sleep ends; and a timer that
    // sleeps for ever (a clock waited for) must now watch for this clock's loss.
    if (queued || ! std::isfinite (nextDueMs.load()))
        wakeTimer();
}

int SequencerEngine::nextGridPulse (int p, int h) const
{
    return startPulse + h * (p < startPulse ? 0 : (p - startPulse) / h + 1);
}

void SequencerEngine::reanchorPulseGridUnlocked (int pulse)
{
    startPulse = pulse;

    for (size_t i = 0; i < voices.size(); ++i)
    {
        nextPulse[i] = pulse;
        pulsesPerStep[i] = pulsesPerStepFor (voices[i].division);
    }
}

bool SequencerEngine::hasQueuedEventUnlocked (int voiceIndex) const
{
    return std::any_of (eventQueue.begin(), eventQueue.end(),
                        [voiceIndex] (const QueuedMidiEvent& e) { return e.voiceIndex == voiceIndex; });
}
