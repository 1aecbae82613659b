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

    const auto times = onTimes();
    ASSERT_GE (times.size(), 8u);
    EXPECT_LT (times.front() - pressed, startTolerance) << "alone, the first step goes out at once";

    // On the grid that starts at the press: beat 0 fell on it.
    EXPECT_NEAR (times[1], pressed + 125.0, startTolerance);
    for (size_t k = 1; k < times.size(); ++k)
        EXPECT_NEAR (times[k] - times[1], 125.0 * (double) (k - 1), tolerance) << k;
}
