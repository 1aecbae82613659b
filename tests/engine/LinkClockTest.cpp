// The engine on a Link session, through the stand-in session and the time seam: the
// steps are due moments read from the shared grid, computed exactly, so each test
// wakes the engine at the moment it asked for and checks where the notes fall.

#include "support/EngineFixture.h"
#include "support/ManualLinkSession.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ClockSource = SequencerEngine::ClockSource;

struct LinkClock : public EngineFixture
{
    LinkClock()
    {
        engine->setLinkSession (&session);
        engine->setClockSource (ClockSource::Link);
    }

    ~LinkClock() override
    {
        engine->stop();
        engine->setLinkSession (nullptr);
    }

    /** Wakes the engine at every due moment it reports, up to `untilMs`, as its timer would. */
    void runDue (double untilMs)
    {
        engine->hiResTimerCallback(); // as the timer's first tick after a start or a wake
        for (int guard = 0; guard < 100000; ++guard)
        {
            const auto due = engine->nextDueMs.load();
            if (! (due <= untilMs))
                break;
            clock.set (juce::jmax (due, clock.now()));
            engine->hiResTimerCallback();
        }
        clock.set (juce::jmax (untilMs, clock.now()));
        engine->hiResTimerCallback();
    }

    std::vector<double> onTimes() const
    {
        std::vector<double> times;
        for (auto& [t, note] : noteOnTimes (synth))
            times.push_back (t);
        return times;
    }

    void setDivision (size_t voice, int division)
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->voices[voice].division = division;
    }

    ManualLinkSession session { clock.source() };
};
} // namespace

TEST_F (LinkClock, PlaysAtThePeersTempoOnTheSharedGridFromTheNextBar)
{
    // A peer's session at 133 BPM, 1.3 beats into a bar when Play is pressed.
    const auto t0 = clock.now();
    session.setGrid (133.0, t0, 1.3);
    const auto msPerBeat = 60000.0 / 133.0;

    engine->start();
    EXPECT_FLOAT_EQ ([&]
                     { const juce::ScopedLock sl (engine->engineLock); return engine->getEffectiveTempo(); }(),
                     133.0f);

    runDue (t0 + 2.6 * msPerBeat);
    EXPECT_TRUE (onTimes().empty()) << "nothing before the bar line";

    runDue (t0 + 11.0 * msPerBeat);
    const auto times = onTimes();
    ASSERT_EQ (times.size(), 17u); // 1/8 steps from beat 4 up to beat 12 (the session stands at 12.3)
    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_NEAR (times[k], session.get().timeAt (4.0 + 0.5 * (double) k), 1.0e-6) << k;

    EXPECT_GT (session.engineCaptures.load(), 0);
}

TEST_F (LinkClock, AloneTheFirstStepIsAtOnceAndPlaysOn)
{
    session.peers = 0;
    session.setGrid (120.0, 0.0, 7.9); // wherever the grid stood, the start puts beat 0 on now
    const auto t0 = clock.now();

    engine->start();
    runDue (t0 + 10000.0);

    const auto times = onTimes();
    ASSERT_EQ (times.size(), 41u); // every 250 ms for 10 s, the first at once
    EXPECT_NEAR (times.front(), t0, 1.0e-6);
    EXPECT_NEAR (times.back(), t0 + 10000.0, 1.0e-6);
}

TEST_F (LinkClock, AloneAStartPutOffAfterItsRequestStillStepsAtOnce)
{
    // The session puts beat 0 on the request; the rest of the start then comes 5 ms
    // late (a busy machine: the timer's thread starting, the lock). That must not carry
    // the first step to the next bar line, a bar of silence.
    session.peers = 0;
    const auto t0 = clock.now();
    session.onRequestStart = [this]
    { clock.advance (5.0); };

    engine->start();
    runDue (t0 + 1000.0);

    const auto times = onTimes();
    ASSERT_EQ (times.size(), 5u);
    EXPECT_NEAR (times.front(), t0 + 5.0, 1.0e-6) << "the step of beat 0, at once";
    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_NEAR (times[k], t0 + 250.0 * (double) k, 1.0e-6) << "on the grid of the request";
}

TEST_F (LinkClock, APeersTempoChangeIsFollowedFromTheNextStep)
{
    const auto t0 = clock.now();
    session.setGrid (120.0, t0, 0.0); // a bar line now
    engine->start();
    runDue (t0 + 1000.0); // beats 0 to 2: 5 steps

    // The peer moves to 150 BPM a quarter of a step after the step of beat 2.
    const auto tc = t0 + 1062.5;
    runDue (tc);
    clock.set (tc);
    session.changeTempo (150.0, tc);
    engine->hiResTimerCallback(); // the wake the change causes

    EXPECT_NEAR (engine->nextDueMs.load(), tc + 0.375 * 400.0, 1.0e-6); // the rest of the step at 150
    runDue (tc + 2000.0);

    const auto times = onTimes();
    ASSERT_GE (times.size(), 8u);
    EXPECT_NEAR (times[5], tc + 150.0, 1.0e-6);
    for (size_t k = 6; k < times.size(); ++k)
        EXPECT_NEAR (times[k] - times[k - 1], 200.0, 1.0e-6) << k;

    const juce::ScopedLock sl (engine->engineLock);
    EXPECT_FLOAT_EQ (engine->getEffectiveTempo(), 150.0f);
}

TEST_F (LinkClock, TheTempoControlSetsTheSessionTempoForEveryPeer)
{
    engine->setTempo (97.5f);
    EXPECT_DOUBLE_EQ (session.get().tempo, 97.5);

    engine->setTempo (1000.0f); // clamped as on the internal clock
    EXPECT_DOUBLE_EQ (session.get().tempo, 300.0);

    // Not on Link, the session is left alone.
    engine->setClockSource (ClockSource::Internal);
    engine->setTempo (80.0f);
    EXPECT_DOUBLE_EQ (session.get().tempo, 300.0);
}

TEST_F (LinkClock, TheSyncOffsetMovesEveryStepAndNegativeIsEarlier)
{
    for (const auto offset : { -12.0, 0.0, 7.0 })
    {
        engine->stop();
        const auto before = onTimes().size();
        engine->setSyncOffsetMs ((float) offset);
        const auto t0 = clock.now() + 100.0;
        clock.set (t0);
        session.setGrid (120.0, t0, 3.0); // the next bar 500 ms on
        engine->start();
        runDue (t0 + 1800.0);

        const auto all = onTimes();
        const std::vector<double> times (all.begin() + (long) before, all.end());
        ASSERT_EQ (times.size(), 6u) << offset;
        for (size_t k = 0; k < times.size(); ++k)
            EXPECT_NEAR (times[k], t0 + 500.0 + 250.0 * (double) k + offset, 1.0e-6) << offset << " " << k;
    }
}

TEST_F (LinkClock, EveryDivisionLandsOnItsShareOfTheBeatAndChangingItKeepsTheGrid)
{
    const auto t0 = clock.now();
    session.setGrid (120.0, t0, 0.0);
    setDivision (0, 4); // 1/16
    engine->start();
    runDue (t0 + 499.0);
    EXPECT_EQ (onTimes().size(), 4u);

    setDivision (0, 2); // 1/4 from the next beat on
    engine->editVoice (0, [] (Voice&) {});
    runDue (t0 + 2000.0);

    const auto times = onTimes();
    ASSERT_EQ (times.size(), 8u);
    for (size_t k = 4; k < times.size(); ++k)
        EXPECT_NEAR (times[k], t0 + 500.0 * (double) (k - 3), 1.0e-6) << k;
}

TEST_F (LinkClock, ChoosingLinkWhilePlayingJoinsAtTheNextBarAndLeavingItPlaysOn)
{
    engine->setClockSource (ClockSource::Internal);
    const auto t0 = clock.now();
    engine->start();
    runDue (t0 + 300.0); // internal steps at t0, t0 + 250

    session.setGrid (100.0, t0 + 300.0, 2.0); // two beats to the bar line: 1200 ms
    clock.set (t0 + 300.0);
    engine->setClockSource (ClockSource::Link);
    runDue (t0 + 1499.0);
    EXPECT_EQ (onTimes().size(), 2u);
    runDue (t0 + 1500.0);
    ASSERT_EQ (onTimes().size(), 3u);
    EXPECT_NEAR (onTimes().back(), t0 + 1500.0, 1.0e-6);

    clock.set (t0 + 1600.0);
    engine->setClockSource (ClockSource::Internal);
    runDue (t0 + 2100.0);
    const auto times = onTimes();
    ASSERT_EQ (times.size(), 5u);
    EXPECT_NEAR (times[3], t0 + 1850.0, 1.0e-6);
    EXPECT_NEAR (times[4], t0 + 2100.0, 1.0e-6);
}

TEST_F (LinkClock, StartStopSyncSharesPlayAndStopBothWays)
{
    session.setStartStopSyncEnabled (true);
    engine->linkStartStopSync = true;
    session.onStartStop = [this] (bool playing)
    { playing ? engine->start() : engine->stop(); };

    const auto t0 = clock.now();
    session.setGrid (120.0, t0, 0.5);

    // Ours reaches the session...
    engine->start();
    EXPECT_TRUE (session.get().isPlaying);
    engine->stop();
    EXPECT_FALSE (session.get().isPlaying);

    // ... a Load goes on playing without stopping the peers ...
    engine->start();
    engine->loadDocument (engine->toJSON());
    EXPECT_TRUE (engine->isPlaying.load());
    EXPECT_TRUE (session.get().isPlaying);
    engine->stop();

    // ... and theirs reaches us: a Play 3 ms before a bar line, heard 2 ms after it,
    // starts on that bar line (late by the 2 ms) rather than a bar later.
    const auto bar = session.get().timeAt (4.0);
    clock.set (bar + 2.0);
    session.peerStartStop (true, bar - 3.0);
    EXPECT_TRUE (engine->isPlaying.load());
    runDue (bar + 300.0);
    auto times = onTimes();
    ASSERT_EQ (times.size(), 2u);
    EXPECT_NEAR (times[0], bar + 2.0, 1.0e-6);
    EXPECT_NEAR (times[1], bar + 250.0, 1.0e-6);

    session.peerStartStop (false, clock.now());
    EXPECT_FALSE (engine->isPlaying.load());

    // Without the option the session's transport is neither told nor followed.
    session.setStartStopSyncEnabled (false);
    engine->linkStartStopSync = false;
    engine->start();
    EXPECT_FALSE (session.get().isPlaying);
    engine->stop();
}

TEST_F (LinkClock, TheEngineThreadUsesOnlyTheRealTimeCapture)
{
    session.setGrid (120.0, clock.now(), 0.0);
    engine->start();
    const auto appCapturesAtStart = session.appCaptures.load();
    runDue (clock.now() + 5000.0);
    EXPECT_GT (session.engineCaptures.load(), 20);
    EXPECT_EQ (session.appCaptures.load(), appCapturesAtStart);
}

//==============================================================================
TEST (LinkSetKeys, TheClockSourceAndTheStartStopOptionRoundTrip)
{
    VirtualMidiService service;
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);

    engine.setClockSource (SequencerEngine::ClockSource::Link);
    engine.linkStartStopSync = true;
    const auto text = juce::JSON::toString (engine.toJSON(), true);
    EXPECT_TRUE (text.contains ("\"clockSource\": \"link\"")) << text;
    EXPECT_TRUE (text.contains ("\"linkStartStopSync\": true")) << text;

    SequencerEngine loaded (outputs);
    loaded.fromJSON (juce::JSON::parse (text));
    EXPECT_EQ (loaded.documentClockSource, std::optional<SequencerEngine::ClockSource> (SequencerEngine::ClockSource::Link));
    EXPECT_TRUE (loaded.linkStartStopSync.load());
    EXPECT_EQ (loaded.clockSource.load(), SequencerEngine::ClockSource::Internal) << "the owner applies the choice";

    // An older set names neither; an unknown or mistyped value is no choice either.
    const struct
    {
        const char* globals;
        bool named;
    } cases[] = {
        { "{\"tempo\":120}", false },
        { "{\"clockSource\":\"wobble\",\"linkStartStopSync\":1}", false },
        { "{\"clockSource\":2,\"linkStartStopSync\":\"yes\"}", false },
        { "{\"clockSource\":\"internal\"}", true },
    };

    for (auto& c : cases)
    {
        loaded.linkStartStopSync = true;
        loaded.fromJSON (juce::JSON::parse (juce::String ("{\"globalParameters\":") + c.globals + "}"));
        EXPECT_EQ (loaded.documentClockSource.has_value(), c.named) << c.globals;
        EXPECT_TRUE (loaded.linkStartStopSync.load()) << c.globals;
    }
}
