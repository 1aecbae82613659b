// The engine timer sleeps until the next due moment, however far off, and is woken by
// whatever brings a due moment sooner; a followed clock is lost by time, exactly.

#include "ClockRig.h"

#include "support/EngineFixture.h"

#include "engine/EngineTimer.h"

#include <chrono>
#include <thread>

namespace
{
    using namespace std::chrono_literals;

    template <typename Condition>
    bool waitFor (Condition condition, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for (200us);
        }
        return true;
    }
}

TEST (TimerWake, NothingDueMeansNoTickUntilWoken)
{
    std::atomic<int> ticks { 0 };
    EngineTimer timer ([&]
                       {
                           ++ticks;
                           return std::numeric_limits<double>::infinity();
                       });
    timer.start();
    ASSERT_TRUE (waitFor ([&] { return ticks == 1; }, 2000ms));
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (ticks.load(), 1) << "asleep while nothing is due";

    timer.wake();
    EXPECT_TRUE (waitFor ([&] { return ticks == 2; }, 2000ms)) << "woken at once";
    timer.stop();
}

// On the real timer thread and the real clock: a voice whose next step is seconds
// away, then an edit that makes it due now. Without the wake-up the timer would sleep
// on until the old moment.
TEST_F (EngineFixture, AnEditDuringALongSleepTakesEffectAtOnce)
{
    const auto realClock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    service.setTimeSource (realClock);
    engine->setTimeSource (realClock);
    engine->setTimerEnabled (true);
    engine->setTempo (20.0f);
    engine->editVoice (0, [] (Voice& v) { v.division = 0; v.gateProbability = 1.0f; v.lock = 1.0f; }); // 12 s a step
    {
        const juce::ScopedLock sl (engine->engineLock);
        std::fill (engine->voices[0].gatePattern.begin(), engine->voices[0].gatePattern.end(), true);
    }

    engine->start();
    ASSERT_TRUE (waitFor ([&] { return NoteLedger::noteOns (service, synth).size() == 1; }, 2000ms));

    engine->editVoice (0, [] (Voice& v) { v.division = 5; }); // 1/32 at 20 BPM: 375 ms
    engine->setTempo (300.0f);                                // 25 ms
    EXPECT_TRUE (waitFor ([&] { return NoteLedger::noteOns (service, synth).size() >= 3; }, 3000ms))
        << "the next steps came long before the 12 s step";
    engine->stop();
    EXPECT_TRUE (NoteLedger::hangingNotes (service, { synth }).empty());
}

TEST (TimerWake, AFollowedClockIsLostTwoThousandMillisecondsAfterItsLastPulse)
{
    ClockRig rig;
    rig.send (0xfa);
    rig.runPulses (30);
    const auto lastPulse = rig.sync.lastClockTimeMs.load();

    // The timer's next wake-up is the moment the clock counts as lost.
    rig.engine.hiResTimerCallback();
    const auto due = rig.engine.nextDueMs.load();
    EXPECT_NEAR (due, lastPulse + 2000.0, 1.0e-6);

    rig.clock.set (due - 0.5);
    rig.engine.hiResTimerCallback();
    EXPECT_FALSE (rig.engine.clockLost) << "not before";

    rig.clock.set (due);
    rig.engine.hiResTimerCallback();
    EXPECT_TRUE (rig.engine.clockLost) << "exactly then, on that one wake-up";
    EXPECT_EQ (rig.engine.clockSource, SequencerEngine::ClockSource::Internal);
    EXPECT_TRUE (rig.engine.isPlaying);

    rig.engine.stop();
    EXPECT_TRUE (rig.hanging().empty());
}
