// The Link side of the engine: the voices step on the session's shared beat grid.
// Each step is a due moment of the engine's own timer, read from the grid as the
// engine thread last captured it; the session wakes the timer whenever its tempo or
// its peers change, so a new grid is read before the next step falls due.

#include "SequencerEngine.h"

#include "SequencerRandom.h"

#include <cmath>
#include <limits>

namespace
{
/** The length of a step of `division` in eighths of a beat (1 for 1/32 up to 32 for 1/1). */
juce::int64 stepTicksFor (int division)
{
    const auto b = (double) SequencerEngine::beatsPerStep (division);
    return juce::jmax ((juce::int64) 1, (juce::int64) std::llround (b * SequencerEngine::linkTicksPerBeat));
}

juce::int64 floorDiv (juce::int64 a, juce::int64 b)
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr juce::int64 maxTick = (juce::int64) 1 << 56;
} // namespace

juce::int64 SequencerEngine::linkTickAtUnlocked (size_t i, double t) const
{
    // The grid position, in eighths of a beat, of voice i's last step at or before t.
    const auto ticks = stepTicksFor (voices[i].division);
    const auto beat = linkTimeline.beatAt (t - (double) syncOffsetMs.load() - humanizeOffsetMs[i]);
    const auto k = juce::jlimit (-maxTick, maxTick, gridIndexOf (beat * linkTicksPerBeat / (double) ticks));
    return k * ticks;
}

double SequencerEngine::linkDueUnlocked (size_t i) const
{
    const auto ticks = stepTicksFor (voices[i].division);
    const auto first = (juce::int64) std::llround (linkStartBeat * linkTicksPerBeat);
    const auto next = juce::jmax (first, (floorDiv (lastStepIndex[i], ticks) + 1) * ticks);

    if (next >= maxTick * ticks || ! (linkTimeline.tempo > 0.0))
        return std::numeric_limits<double>::infinity();

    const auto t = linkTimeline.timeAt ((double) next / linkTicksPerBeat) + (double) syncOffsetMs.load() + humanizeOffsetMs[i];

    // A wake at exactly this moment must find the step due, whatever the rounding.
    return firstMomentReached (t, [&] (double m) { return linkTickAtUnlocked (i, m) >= next; });
}

void SequencerEngine::anchorLinkGridUnlocked (const LinkSession::Timeline& timeline, double fromMs)
{
    // The first step falls on the first bar line at or after `fromMs`; one that passed
    // less than startGraceMs before it still counts (the session's grid reaches the
    // engine's time through a measured clock offset, which may be off by a little).
    // A first step whose moment has passed (alone, beat 0 falls on the request that
    // came just after `fromMs`; or a negative sync offset) goes out at once.
    constexpr double startGraceMs = 2.0;
    linkTimeline = timeline;
    linkStartBeat = std::ceil (timeline.beatAt (fromMs - startGraceMs) / LinkSession::quantum) * LinkSession::quantum;

    if (! std::isfinite (linkStartBeat))
        linkStartBeat = 0.0;

    linkStartBeat = juce::jlimit (-1.0e12, 1.0e12, linkStartBeat);
    const auto first = (juce::int64) std::llround (linkStartBeat * linkTicksPerBeat);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        lastStepIndex[i] = first - 1;
        humanizeOffsetMs[i] = 0.0;
        voiceStartMs[i] = timeline.timeAt (linkStartBeat);
        stepDurationMs[i] = (double) beatsPerStep (voices[i].division) * timeline.msPerBeat();
    }
}

void SequencerEngine::stepLinkClock()
{
    auto* session = linkSession.load();
    if (session == nullptr)
        return;

    // Real-time safe: never waits on the session's network thread.
    const auto timeline = session->captureOnEngineThread();

    const juce::ScopedLock sl (engineLock);
    linkTimeline = timeline;

    const auto t = now();
    const auto first = (juce::int64) std::llround (linkStartBeat * linkTicksPerBeat);

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& v = voices[i];
        if (! v.active)
            continue;

        stepDurationMs[i] = (double) beatsPerStep (v.division) * timeline.msPerBeat();

        const auto p = linkTickAtUnlocked (i, t);
        if (p < first)
            continue; // waiting for the bar line of the start

        if (p <= lastStepIndex[i])
        {
            // The session's beats went back by more than a bar (a new session was
            // joined): carry on from where the grid now stands.
            if ((double) (lastStepIndex[i] - p) > LinkSession::quantum * linkTicksPerBeat)
            {
                lastStepIndex[i] = p;
                linkStartBeat = juce::jmin (linkStartBeat, (double) p / linkTicksPerBeat);
            }
            continue;
        }

        fireStepUnlocked (i, p, t);
    }
}
