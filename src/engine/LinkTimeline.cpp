#include "LinkTimeline.h"

#include "SequencerEngine.h"

#include <cmath>
#include <limits>

namespace
{
/** The length of a step of `division` in eighths of a beat (1 for 1/32 up to 32 for 1/1). */
juce::int64 stepTicksFor (int division)
{
    const auto b = (double) SequencerEngine::beatsPerStep (division);
    return juce::jmax ((juce::int64) 1, (juce::int64) std::llround (b * LinkTimeline::ticksPerBeat));
}

juce::int64 floorDiv (juce::int64 a, juce::int64 b)
{
    const auto q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr juce::int64 maxTick = (juce::int64) 1 << 56;
} // namespace

//==============================================================================
void LinkTimeline::setSession (LinkSession* newSession)
{
    // Set while the session is not yet enabled; a session let go keeps waking the
    // engine (harmless), since its thread may be calling it at this moment.
    if (newSession != nullptr && newSession != session.load())
        newSession->onTimelineChanged = [this]
        { engine.wakeTimer(); };

    session = newSession;
}

float LinkTimeline::tempoUnlocked() const
{
    if (auto* s = session.load())
        return (float) s->currentTempo();
    return engine.tempo;
}

void LinkTimeline::tempoChosen (float bpm)
{
    if (auto* s = session.load())
        s->setTempo ((double) bpm);
}

void LinkTimeline::prepareStart (double requestedMs)
{
    // The session is asked before engineLock is taken: it may take a short lock of its own.
    requestedStart.reset();
    requestedStartMs = requestedMs;
    if (auto* s = session.load())
        requestedStart = s->requestStart();
}

void LinkTimeline::startUnlocked (double t)
{
    if (! requestedStart.has_value())
        return;

    // A start the session's shared Play caused counts from the peer's moment of
    // starting, so the bar it starts on is not missed by the time it took to arrive.
    const auto tl = *requestedStart;
    requestedStart.reset();
    const auto shared = engine.linkStartStopSync && tl.isPlaying && tl.playStateMs <= t && t - tl.playStateMs < 100.0;
    anchorUnlocked (tl, shared ? tl.playStateMs : requestedStartMs);
}

void LinkTimeline::stopping (bool peersFollow)
{
    if (auto* s = session.load(); s != nullptr && peersFollow)
        s->requestStop();
}

void LinkTimeline::prepareTakeOver (bool whilePlaying)
{
    joined.reset();
    if (auto* s = session.load(); s != nullptr && whilePlaying)
        joined = s->captureOnAppThread();
}

void LinkTimeline::takeOverUnlocked (double t)
{
    // Playing on, the voices move onto the session's next bar.
    if (joined.has_value())
        anchorUnlocked (*joined, t);
    joined.reset();
}

void LinkTimeline::leaveUnlocked (double t)
{
    // From the session's grid onto the internal one, from now.
    engine.internalClock.restartUnlocked (t, 0);
}

juce::int64 LinkTimeline::firstTickUnlocked() const
{
    return (juce::int64) std::llround (startBeat * ticksPerBeat);
}

void LinkTimeline::alignNewVoiceUnlocked (size_t i, double t)
{
    if (! engine.followsLink())
        return;

    engine.humanizeOffsetMs[i] = 0.0;
    engine.lastStepIndex[i] = juce::jmax (firstTickUnlocked() - 1, tickAtUnlocked (i, t));
}

//==============================================================================
juce::int64 LinkTimeline::tickAtUnlocked (size_t i, double t) const
{
    // The grid position, in eighths of a beat, of voice i's last step at or before t.
    const auto ticks = stepTicksFor (engine.voices[i].division);
    const auto beat = grid.beatAt (t - (double) engine.syncOffsetMs.load() - engine.humanizeOffsetMs[i]);
    const auto k = juce::jlimit (-maxTick, maxTick, SequencerEngine::gridIndexOf (beat * ticksPerBeat / (double) ticks));
    return k * ticks;
}

double LinkTimeline::dueUnlocked (size_t i) const
{
    const auto ticks = stepTicksFor (engine.voices[i].division);
    const auto first = firstTickUnlocked();
    const auto next = juce::jmax (first, (floorDiv (engine.lastStepIndex[i], ticks) + 1) * ticks);

    if (next >= maxTick * ticks || ! (grid.tempo > 0.0))
        return std::numeric_limits<double>::infinity();

    const auto t = grid.timeAt ((double) next / ticksPerBeat) + (double) engine.syncOffsetMs.load() + engine.humanizeOffsetMs[i];

    // A wake at exactly this moment must find the step due, whatever the rounding.
    return SequencerEngine::firstMomentReached (t, [&] (double m)
                                                { return tickAtUnlocked (i, m) >= next; });
}

void LinkTimeline::anchorUnlocked (const LinkSession::Timeline& timeline, double fromMs)
{
    // The first step falls on the first bar line at or after `fromMs`; one that passed
    // less than startGraceMs before it still counts (the session's grid reaches the
    // engine's time through a measured clock offset, which may be off by a little).
    // A first step whose moment has passed (alone, beat 0 falls on the request that
    // came just after `fromMs`; or a negative sync offset) goes out at once.
    constexpr double startGraceMs = 2.0;
    grid = timeline;
    startBeat = std::ceil (timeline.beatAt (fromMs - startGraceMs) / LinkSession::quantum) * LinkSession::quantum;

    if (! std::isfinite (startBeat))
        startBeat = 0.0;

    startBeat = juce::jlimit (-1.0e12, 1.0e12, startBeat);
    const auto first = firstTickUnlocked();

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        engine.lastStepIndex[i] = first - 1;
        engine.humanizeOffsetMs[i] = 0.0;
        engine.voiceStartMs[i] = timeline.timeAt (startBeat);
        engine.stepDurationMs[i] = (double) SequencerEngine::beatsPerStep (engine.voices[i].division) * timeline.msPerBeat();
    }
}

void LinkTimeline::stepDueVoices()
{
    auto* s = session.load();
    if (s == nullptr)
        return;

    // Real-time safe: never waits on the session's network thread.
    const auto timeline = s->captureOnEngineThread();

    const juce::ScopedLock sl (engine.engineLock);
    grid = timeline;

    const auto t = engine.now();
    const auto first = firstTickUnlocked();

    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        auto& v = engine.voices[i];
        if (! v.active)
            continue;

        engine.stepDurationMs[i] = (double) SequencerEngine::beatsPerStep (v.division) * timeline.msPerBeat();

        const auto p = tickAtUnlocked (i, t);
        if (p < first)
            continue; // waiting for the bar line of the start

        if (p <= engine.lastStepIndex[i])
        {
            // The session's beats went back by more than a bar (a new session was
            // joined): carry on from where the grid now stands.
            if ((double) (engine.lastStepIndex[i] - p) > LinkSession::quantum * ticksPerBeat)
            {
                engine.lastStepIndex[i] = p;
                startBeat = juce::jmin (startBeat, (double) p / ticksPerBeat);
            }
            continue;
        }

        engine.fireStepUnlocked (i, p, t);
    }
}

double LinkTimeline::nextDueUnlocked() const
{
    auto due = std::numeric_limits<double>::infinity();
    if (session.load() == nullptr)
        return due;

    for (size_t i = 0; i < engine.voices.size(); ++i)
        if (engine.voices[i].active)
            due = juce::jmin (due, dueUnlocked (i));
    return due;
}
