// Pelmora and the tests' own peer in one Link session, over loopback inside a network
// namespace of their own. The real engine timer plays; each test waits (with a limit)
// for what the session reports and then checks the notes against the peer's grid.

#include "PeerProcess.h"

#include "engine/NetworkLinkSession.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"
#include "support/NoteLedger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs = 5000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < until)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return condition();
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** How far a note may stray from its place here (ms): room for a busy machine's late
    wake-up, and far less than a wrong tempo or grid would move it (a step of 1/16 at
    these tempos is 94 to 125 ms). The bench measures the real figure.
*/
constexpr double tolerance = 2.0;

/** How late the first step after a start may be when it is due at once: the engine
    timer's thread is started then, which a busy machine can put off by a few ms.
*/
constexpr double startTolerance = 10.0;

struct LinkSessionTest : public ::testing::Test
{
    LinkSessionTest()
    {
        synth = service.addOutput ("Synth", "synth");
        outputs = std::make_unique<MIDIOutputManager> (service);
        engine = std::make_unique<SequencerEngine> (*outputs);
        {
            const juce::ScopedLock sl (engine->engineLock);
            auto& v = engine->voices[0];
            v.midiDeviceID = synth;
            v.midiDeviceName = "Synth";
            v.division = 4; // 1/16
        }
        engine->setLinkSession (&session);
        engine->setClockSource (SequencerEngine::ClockSource::Link);
    }

    ~LinkSessionTest() override
    {
        engine->stop();
        session.setEnabled (false);
        engine->setLinkSession (nullptr);
    }

    /** Joins the peer's session. A session less than half a second older than
            another does not win over it (the library breaks the tie at random), so
            the peer gets a head start: Pelmora then joins its session, as a player
            joins a jam that is going on.
        */
    void join()
    {
        sleepMs (700);
        session.setEnabled (true);
        ASSERT_TRUE (waitFor ([this]
                              { return session.numPeers() >= 1; }))
            << "the peer was not found";
    }

    std::vector<double> onTimes (double fromMs = 0.0) const
    {
        std::vector<double> times;
        for (auto& sent : NoteLedger::noteOns (service, synth))
            if (sent.timeMs >= fromMs)
                times.push_back (sent.timeMs);
        return times;
    }

    double rawMinusEngine() const
    {
        return rawClockMinusEngineMs ([]
                                      { return juce::Time::getMillisecondCounterHiRes(); });
    }

    VirtualMidiService service;
    juce::String synth;
    std::unique_ptr<MIDIOutputManager> outputs;
    std::unique_ptr<SequencerEngine> engine;
    NetworkLinkSession session { 120.0 };
};
} // namespace

TEST_F (LinkSessionTest, JoinsAPeersSessionAt133AndPlaysAt133FromTheNextBar)
{
    PeerProcess peer ({ "--tempo", "133" });
    ASSERT_EQ (peer.readLine(), "ready");
    join();
    ASSERT_TRUE (waitFor ([this]
                          { return std::abs (session.currentTempo() - 133.0) < 0.01; }))
        << "the session tempo is " << session.currentTempo();

    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    engine->start();
    sleepMs (3800); // up to a bar to the first bar line, then at least a bar of 1/16 steps
    engine->stop();

    const auto grid = peer.timeline();
    const auto offset = rawMinusEngine();
    const auto times = onTimes();
    ASSERT_GE (times.size(), 16u);

    // The first step is the first bar line of the peer's grid after Play was pressed.
    const auto firstBar = std::ceil (peerBeatAt (grid, pressed, offset) / 4.0) * 4.0;
    EXPECT_NEAR (peerBeatAt (grid, times.front(), offset), firstBar, 1.0e-3 * 133.0 / 60.0);

    for (size_t k = 0; k < times.size(); ++k)
        EXPECT_LT (std::abs (phaseErrorMs (grid, times[k], offset, 0.25)), tolerance) << k;

    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_NEAR (times[k] - times[k - 1], 60000.0 / 133.0 / 4.0, tolerance) << k;

    EXPECT_NEAR (peer.status().tempo, 133.0, 0.01) << "joining did not change the peer's tempo";
}

TEST_F (LinkSessionTest, APeersTempoChangeIsFollowedWithinOneStep)
{
    PeerProcess peer ({ "--tempo", "133" });
    ASSERT_EQ (peer.readLine(), "ready");
    join();
    ASSERT_TRUE (waitFor ([this]
                          { return std::abs (session.currentTempo() - 133.0) < 0.01; }));

    engine->start();
    ASSERT_TRUE (waitFor ([this]
                          { return onTimes().size() >= 4; }));

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    ASSERT_EQ (peer.ask ("tempo 150"), "ok");
    ASSERT_TRUE (waitFor ([this]
                          { return std::abs (session.currentTempo() - 150.0) < 0.01; }));
    sleepMs (1200);
    engine->stop();

    const auto grid = peer.timeline();
    const auto offset = rawMinusEngine();

    // One step at the old tempo may still be on its way; every later one is on the new grid.
    const auto after = onTimes (asked + 60000.0 / 133.0 / 4.0 + 5.0);
    ASSERT_GE (after.size(), 8u);
    for (size_t k = 0; k < after.size(); ++k)
        EXPECT_LT (std::abs (phaseErrorMs (grid, after[k], offset, 0.25)), tolerance) << k;
    for (size_t k = 1; k < after.size(); ++k)
        EXPECT_NEAR (after[k] - after[k - 1], 100.0, tolerance) << k;
}

TEST_F (LinkSessionTest, ATempoChangeInPelmoraReachesThePeer)
{
    PeerProcess peer ({ "--tempo", "133" });
    ASSERT_EQ (peer.readLine(), "ready");
    join();
    ASSERT_TRUE (waitFor ([this]
                          { return std::abs (session.currentTempo() - 133.0) < 0.01; }));

    engine->setTempo (97.0f);
    EXPECT_TRUE (waitFor ([&]
                          { return std::abs (peer.status().tempo - 97.0) < 0.01; }))
        << "the peer is at " << peer.status().tempo;
}

TEST_F (LinkSessionTest, StartStopSyncBothWays)
{
    PeerProcess peer ({ "--tempo", "128", "--sync" });
    ASSERT_EQ (peer.readLine(), "ready");
    session.setStartStopSyncEnabled (true);
    engine->linkStartStopSync = true;
    // Set before the session is joined: the session's own thread calls it.
    std::atomic<double> started { 0.0 };
    session.onStartStop = [this, &started] (bool playing)
    {
        if (playing && ! engine->isPlaying)
            started = juce::Time::getMillisecondCounterHiRes();
        playing ? engine->start() : engine->stop();
    };
    join();
    ASSERT_TRUE (waitFor ([this]
                          { return std::abs (session.currentTempo() - 128.0) < 0.01; }));

    // The peer's Play starts Pelmora on the first bar line after the peer pressed it;
    // when the news arrives after that bar line began, at once (late by the delay)
    // rather than a bar later. Its Stop stops it.
    ASSERT_EQ (peer.ask ("start"), "ok");
    ASSERT_TRUE (waitFor ([this]
                          { return engine->isPlaying.load(); }))
        << "the peer's Play did not arrive";
    ASSERT_TRUE (waitFor ([this]
                          { return ! onTimes().empty(); }));
    const auto grid = peer.timeline();
    const auto offset = rawMinusEngine();
    const auto first = onTimes().front();
    const auto pressedMs = session.captureOnAppThread().playStateMs;
    const auto bar = std::ceil (peerBeatAt (grid, pressedMs, offset) / 4.0 - 1.0e-3) * 4.0;
    const auto barMs = first - (peerBeatAt (grid, first, offset) - bar) * 60000.0 / 128.0;
    std::printf ("the peer's Play arrived %.2f ms after it was pressed\n", started.load() - pressedMs);

    if (barMs >= started.load())
        EXPECT_NEAR (first, barMs, tolerance) << "the first step is on the bar line";
    else
    {
        EXPECT_GE (first, started.load()) << "the bar line had begun: at once";
        EXPECT_LT (first - started.load(), startTolerance) << "the bar line had begun: at once";
    }
    EXPECT_LT (first - barMs, 100.0) << "on the bar line of the peer's Play, not a bar (1875 ms) later";

    ASSERT_EQ (peer.ask ("stop"), "ok");
    EXPECT_TRUE (waitFor ([this]
                          { return ! engine->isPlaying.load(); }))
        << "the peer's Stop did not arrive";

    // Pelmora's Play and Stop reach the peer.
    engine->start();
    EXPECT_TRUE (waitFor ([&]
                          { return peer.status().playing; }))
        << "our Play did not reach the peer";
    engine->stop();
    EXPECT_TRUE (waitFor ([&]
                          { return ! peer.status().playing; }))
        << "our Stop did not reach the peer";
}

TEST_F (LinkSessionTest, AloneItPlaysOnAsTheSessionsOnlyPeer)
{
    session.setEnabled (true);
    sleepMs (300);
    ASSERT_EQ (session.numPeers(), 0);

    const auto pressed = juce::Time::getMillisecondCounterHiRes();
    engine->start();
    sleepMs (1100);
    engine->stop();

    // Alone, the start put beat 0 on its request, just after the press. Where that
    // falls in the engine's time is read a few times (the median), as one reading is
    // off by whatever delays the thread between the two clocks it reads.
    std::vector<double> origins;
    for (int i = 0; i < 5; ++i)
        origins.push_back (session.captureOnAppThread().timeAt (0.0));
    std::nth_element (origins.begin(), origins.begin() + 2, origins.end());
    const auto origin = origins[2];

    // Every step of 1/16 from beat 0 on, none missing or doubled: the first is the step
    // of beat 0, at once, not of the next bar line two seconds on. Each is checked to
    // be on its own step only (within a quarter of a step): a machine loaded on every
    // core delays the timer's wake-ups by the scheduler's tick now and then (4 to 16 ms
    // seen), which says nothing of the grid. The worst figure is printed; the exact
    // moments are pinned by the engine tests through the time seam.
    const auto times = onTimes();
    ASSERT_GE (times.size(), 8u) << "silent after Play";
    EXPECT_GE (origin, pressed - 0.5) << "beat 0 is not before the press";
    EXPECT_LE (origin, times.front() + 0.5) << "beat 0 is not after the first step";

    constexpr double onItsStep = 125.0 / 4.0;
    auto worst = 0.0;
    for (size_t k = 0; k < times.size(); ++k)
    {
        const auto error = times[k] - (origin + 125.0 * (double) k);
        worst = std::max (worst, std::abs (error));
        EXPECT_LT (std::abs (error), onItsStep) << k;
    }
    std::printf ("alone: %zu steps, the worst %.3f ms from the grid\n", times.size(), worst);
}
