#include "InternalTimeline.h"

#include "SequencerEngine.h"

#include <cmath>
#include <limits>

float InternalTimeline::tempoUnlocked() const
{
    return engine.tempo;
}

void InternalTimeline::restartUnlocked (double t, juce::int64 lastStep)
{
    const auto bpm = engine.getEffectiveTempo();
    originMs = t;

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        engine.voiceStartMs[i] = t;
        engine.lastStepIndex[i] = lastStep;
        engine.stepDurationMs[i] = SequencerEngine::stepDurationFor (engine.voices[i].division, bpm);
        engine.humanizeOffsetMs[i] = 0.0;
    }
}

void InternalTimeline::startUnlocked (double t)
{
    restartUnlocked (t, -1);
}

void InternalTimeline::alignNewVoiceUnlocked (size_t i, double t)
{
    // On the grid from the origin: its next step falls with the others' next one.
    const auto d = SequencerEngine::stepDurationFor (engine.voices[i].division, engine.getEffectiveTempo());
    engine.voiceStartMs[i] = originMs;
    engine.lastStepIndex[i] = d > 0.0 ? SequencerEngine::gridIndexOf ((t - originMs) / d) : -1;
}

bool InternalTimeline::drivesClockOut (double& origin) const
{
    origin = originMs;
    return true;
}

void InternalTimeline::stepDueVoices()
{
    const juce::ScopedLock sl (engine.engineLock);
    const auto t = engine.now();
    const auto bpm = engine.getEffectiveTempo();

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        auto& v = engine.voices[i];
        if (! v.active)
            continue;

        const auto d = SequencerEngine::stepDurationFor (v.division, bpm);
        if (! (d > 0.0))
            continue;

        // A new tempo or division: the voice goes on on the grid from the origin.
        if (d != engine.stepDurationMs[i])
        {
            engine.voiceStartMs[i] = originMs;
            engine.lastStepIndex[i] = SequencerEngine::gridIndexOf ((t - originMs) / d);
            engine.humanizeOffsetMs[i] = 0.0;
            engine.stepDurationMs[i] = d;
        }

        const auto p = engine.gridIndexUnlocked (i, t, d);
        if (p <= engine.lastStepIndex[i])
            continue;

        engine.fireStepUnlocked (i, p, t);
    }
}

double InternalTimeline::nextDueUnlocked() const
{
    auto due = std::numeric_limits<double>::infinity();

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        const auto d = engine.stepDurationMs[i];
        if (! engine.voices[i].active || ! (d > 0.0) || ! std::isfinite (d))
            continue;

        // The callback fires when floor ((now - origin) / d) passes lastStepIndex.
        // Step the candidate up until that arithmetic agrees, so a wake at exactly
        // this moment fires the step whatever the rounding.
        const auto origin = engine.voiceStartMs[i] + engine.humanizeOffsetMs[i];
        const auto k = engine.lastStepIndex[i] + 1;

        if (k >= SequencerEngine::maxGridIndex) // the grid has run out: this voice has nothing more due
            continue;

        const auto t = SequencerEngine::firstMomentReached (origin + (double) k * d, [&] (double m)
                                                            { return engine.gridIndexUnlocked (i, m, d) >= k; });
        due = juce::jmin (due, t);
    }

    return due;
}
