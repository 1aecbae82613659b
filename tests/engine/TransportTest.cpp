// Start, stop and Load arriving from several threads at once: each is applied whole
// and in order, the transport reads "playing" exactly while a timer runs, and no note
// is left on. The interleavings are forced through the engine's transport hook and
// the timer's tick rather than left to chance.

#include "ClockRig.h"

#include "support/EngineFixture.h"

#include "engine/EngineTimer.h"

#include <chrono>
#include <future>
#include <thread>

namespace
{
    using namespace std::chrono_literals;

    /** An engine on its real timer thread but on a manual clock, so every tick sees
        the same time unless the test moves it.
    */
    struct Transport : public EngineFixture
    {
        Transport()
        {
            engine->setTimerEnabled (true);
        }

        ~Transport() override
        {
            engine->transportHook = nullptr;
            engine->stop();
        }

        /** Waits (on the real clock) until voice 0 sounds a note. */
        void waitUntilSounding()
        {
            for (int i = 0; i < 2000; ++i)
            {
                {
                    const juce::ScopedLock sl (engine->engineLock);
                    if (engine->voices[0].playingNote >= 0)
                        return;
                }
                std::this_thread::sleep_for (1ms);
            }
            FAIL() << "voice 0 never sounded";
        }

        std::vector<NoteLedger::Key> hanging (const juce::StringArray& outputIDs) const
        {
            return NoteLedger::hangingNotes (service, outputIDs);
        }

        bool transportConsistent()
        {
            return engine->isPlaying.load() == engine->isTimerRunning();
        }
    };

    struct Interleaving
    {
        const char* name;
        SequencerEngine::TransportStage stage;
        bool firstStarts;  // the command that reaches the stage
        bool secondStarts; // the command another thread gives meanwhile
    };
}

// The other thread's command comes while the first is half done. It must wait and
// then be applied as a whole: the last command given decides the state.
TEST_F (Transport, ACommandFromAnotherThreadInTheMiddleOfOneIsAppliedAfterIt)
{
    const Interleaving cases[] = {
        { "clock Start during a Stop click", SequencerEngine::TransportStage::stopBeforeTimer, false, true },
        { "clock Stop during a Play click", SequencerEngine::TransportStage::startBeforeTimer, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine->transportHook = nullptr;
        engine->stop();
        service.clearSentMessages();

        if (! c.firstStarts)
        {
            engine->start();
            waitUntilSounding();
        }

        std::future<void> second;
        engine->transportHook = [&] (SequencerEngine::TransportStage stage)
        {
            if (stage != c.stage || second.valid())
                return;

            second = std::async (std::launch::async, [&]
                                 {
                                     if (c.secondStarts)
                                         engine->start();
                                     else
                                         engine->stop();
                                 });
            // Give the other thread every chance to act inside this command.
            second.wait_for (200ms);
        };

        if (c.firstStarts)
            engine->start();
        else
            engine->stop();

        ASSERT_TRUE (second.valid()) << "the hook never ran";
        ASSERT_EQ (second.wait_for (5s), std::future_status::ready) << "the second command hangs";
        engine->transportHook = nullptr;

        EXPECT_EQ (engine->isPlaying.load(), c.secondStarts) << "the later command wins";
        EXPECT_TRUE (transportConsistent()) << "playing exactly while a timer runs";

        if (c.secondStarts)
            waitUntilSounding();

        engine->stop();
        EXPECT_TRUE (hanging ({ synth }).empty()) << "every note that went out was ended";
        EXPECT_TRUE (transportConsistent());
    }
}

TEST_F (Transport, LoadIsOneTransportActionAndAStartArrivingMeanwhileComesAfterIt)
{
    engine->start();
    waitUntilSounding();
    const auto document = engine->toJSON();

    std::future<void> clockStart;
    engine->transportHook = [&] (SequencerEngine::TransportStage stage)
    {
        if (stage == SequencerEngine::TransportStage::stopBeforeTimer && ! clockStart.valid())
        {
            clockStart = std::async (std::launch::async, [&] { engine->start(); });
            clockStart.wait_for (100ms);
        }
    };

    engine->loadDocument (document);
    ASSERT_EQ (clockStart.wait_for (5s), std::future_status::ready);
    engine->transportHook = nullptr;

    EXPECT_TRUE (engine->isPlaying.load()) << "was playing, so plays again";
    EXPECT_TRUE (transportConsistent());
    engine->stop();
    EXPECT_TRUE (hanging ({ synth }).empty());
}

// The engine timer's own start and stop, from several threads and from inside its
// tick, in every order: no hang, no second thread, no tick after a stop returns.
TEST (EngineTimerControl, StartAndStopFromAnyThreadInAnyOrder)
{
    std::atomic<int> ticks { 0 };
    std::atomic<bool> stopFromTick { false };
    EngineTimer* self = nullptr;
    EngineTimer timer ([&]
                       {
                           ++ticks;
                           if (stopFromTick.exchange (false))
                               self->stop(); // ends the thread after this tick
                           return 0.2;
                       });
    self = &timer;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&timer, &stopFromTick, t]
                              {
                                  juce::Random random (t + 1);
                                  for (int i = 0; i < 400; ++i)
                                  {
                                      switch (random.nextInt (3))
                                      {
                                          case 0: timer.start(); break;
                                          case 1: timer.stop(); break;
                                          default: stopFromTick = true; break;
                                      }
                                  }
                              });

    auto joined = std::async (std::launch::async, [&threads]
                              {
                                  for (auto& th : threads)
                                      th.join();
                              });
    ASSERT_EQ (joined.wait_for (20s), std::future_status::ready) << "start/stop hang";

    // A stop asked of the tick may still be pending, and would end the thread after the
    // first tick of the start below: it is withdrawn, and the timer brought to rest.
    stopFromTick = false;
    timer.stop();
    timer.start();
    const auto before = ticks.load();
    for (int i = 0; i < 1000 && ticks.load() == before; ++i)
        std::this_thread::sleep_for (1ms);
    EXPECT_GT (ticks.load(), before) << "a start after all that runs the thread";

    stopFromTick = false;
    timer.stop();
    EXPECT_FALSE (timer.isRunning());
    const auto stoppedAt = ticks.load();
    std::this_thread::sleep_for (5ms);
    EXPECT_EQ (ticks.load(), stoppedAt) << "no tick after stop returned";
}

//==============================================================================
// A step waiting in the queue (positive sync offset) while its voice is routed away
// and back: the note it sends when due is the voice's, and is ended later.
TEST (TransportNotes, AQueuedStepWhoseVoiceWentAwayAndCameBackLeavesNothingOn)
{
    struct Case
    {
        const char* name;
        std::function<void (Voice&, const juce::String& synthID)> away, back;
    };
    const Case cases[] = {
        { "channel", [] (Voice& v, auto&) { v.midiChannel = 5; }, [] (Voice& v, auto&) { v.midiChannel = 1; } },
        { "device", [] (Voice& v, auto&) { v.midiDeviceID = {}; },
          [] (Voice& v, const juce::String& id) { v.midiDeviceID = id; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockRig rig;
        rig.engine.setSyncOffsetMs (20.0f);
        rig.send (0xfa);
        rig.runPulses (13); // the step of pulse 0 went out, that of pulse 12 waits
        ASSERT_EQ (rig.engine.eventQueue.size(), 1u);
        ASSERT_EQ (rig.noteOns (1).size(), 1u);

        rig.engine.editVoice (0, [&] (Voice& v) { c.away (v, rig.outputID); });
        rig.engine.editVoice (0, [&] (Voice& v) { c.back (v, rig.outputID); });
        rig.runPulses (30);
        EXPECT_GT (rig.noteOns (1).size(), 1u) << "it plays on where it is routed";
        rig.engine.stop();

        EXPECT_TRUE (rig.hanging().empty());
    }
}

//==============================================================================
TEST (GridArithmetic, EveryIndexIsHeldInRange)
{
    constexpr auto maxIndex = SequencerEngine::maxGridIndex;
    const std::pair<double, juce::int64> cases[] = {
        { 0.0, 0 },
        { 2.5, 2 },
        { -0.5, -1 },
        { 1.0e30, maxIndex },
        { -1.0e30, -maxIndex },
        { std::numeric_limits<double>::infinity(), maxIndex },
        { -std::numeric_limits<double>::infinity(), -maxIndex },
        { std::numeric_limits<double>::quiet_NaN(), -1 },
    };

    for (auto [steps, expected] : cases)
        EXPECT_EQ (SequencerEngine::gridIndexOf (steps), expected) << steps;
}

// Any positive finite tempo a file holds is kept as it is; playing at it must stay
// within the grid arithmetic's range (3.4e38 BPM made the step index overflow).
TEST_F (Transport, EveryPositiveFiniteLoadedTempoIsKeptAndPlaysSafely)
{
    engine->setTimerEnabled (false);

    for (const double bpm : { 500.0, 1.0e9, 3.4e38 })
    {
        SCOPED_TRACE (bpm);
        engine->stop();
        service.clearSentMessages();

        auto globals = juce::DynamicObject::Ptr (new juce::DynamicObject());
        globals->setProperty ("tempo", bpm);
        auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
        root->setProperty ("globalParameters", juce::var (globals.get()));
        engine->fromJSON (juce::var (root.get()));
        EXPECT_EQ (engine->tempo, (float) bpm);

        engine->start();
        for (int i = 0; i < 20; ++i)
        {
            clock.advance (1.0);
            engine->hiResTimerCallback();
            const auto due = engine->nextDueMs.load();
            ASSERT_FALSE (std::isnan (due));
        }
        EXPECT_FALSE (NoteLedger::noteOns (service, synth).empty()) << "it plays";
        engine->stop();
        EXPECT_TRUE (hanging ({ synth }).empty());
    }
}
