/*
 * Checks the moment the engine publishes for its next callback, and the timer thread that sleeps
 * until such a moment. The first tests call the callback by hand on a clock they set, then read
 * `nextDueMs`, so every expected time is exact. A helper then plays the same seeded voices twice,
 * once in small ticks and once jumping from due moment to due moment, and the notes must match.
 * The last tests use real threads and sleeps to check that nothing runs or is sent once stop has
 * returned.
 */
#include "support/EngineFixture.h"

#include "engine/EngineTimer.h"

#include <cmath>
#include <thread>

namespace
{
    using NextDue = EngineFixture;

    // Runs the edit with the engine lock held. The index is not checked, so the voice must exist
    // already.
    void setVoice (SequencerEngine& e, int i, std::function<void (Voice&)> edit)
    {
        const juce::ScopedLock sl (e.engineLock);
        edit (e.voices[(size_t) i]);
    }

    // Infinity stands for "nothing due", so it compares later than every real moment.
    constexpr auto never = std::numeric_limits<double>::infinity();
}

TEST_F (NextDue, IsTheEarliestGridPositionOfTheActiveVoices)
{
    engine->addVoice();
    engine->addVoice();
    setVoice (*engine, 1, [] (Voice& v) { v.division = 5; });    // 1/32: 62.5 ms at 120
    setVoice (*engine, 2, [] (Voice& v) { v.active = false; v.division = 5; });
    route (1, "b");

    EXPECT_EQ (engine->nextDueMs.load(), never) << "stopped: nothing due";
    engine->start();
    engine->hiResTimerCallback(); // t = 1000: both active voices fire their first step
    // 1000 + 62.5 from voice 1, ahead of voice 0's eighth at 1250.
    EXPECT_DOUBLE_EQ (engine->nextDueMs.load(), 1062.5);

    setVoice (*engine, 1, [] (Voice& v) { v.active = false; });
    engine->hiResTimerCallback();
    // Both 1/32 voices are inactive now; if either still counted, this would be 1062.5.
    EXPECT_DOUBLE_EQ (engine->nextDueMs.load(), 1250.0) << "inactive voices are ignored";

    // A tempo change re-grids on the next callback; the next due follows it.
    engine->setTempo (137.0f);
    engine->hiResTimerCallback();
    // The clock still stands at 1000, so the eighth is measured from the same start: 1000 +
    // 218.98.
    EXPECT_DOUBLE_EQ (engine->nextDueMs.load(), 1000.0 + 0.5 * (60000.0 / 137.0));

    engine->stop();
    engine->hiResTimerCallback();
    EXPECT_EQ (engine->nextDueMs.load(), never);
}

TEST_F (NextDue, FollowsTheHumanizeOffsetBothWays)
{
    setVoice (*engine, 0, [] (Voice& v) { v.humanize = 1.0f; v.division = 4; });
    seed (9);
    engine->start();

    bool sawEarlier = false, sawLater = false;
    for (int n = 0; n < 40; ++n)
    {
        engine->hiResTimerCallback();
        const auto d = engine->stepDurationMs[0];
        const auto offset = engine->humanizeOffsetMs[0];
        // Start, plus the current offset, plus the grid distance to the step after the last one
        // fired. Offset and step index are read after the callback, since that is the state the
        // due moment came from.
        const auto expected = engine->voiceStartMs[0] + offset + (double) (engine->lastStepIndex[0] + 1) * d;
        ASSERT_NEAR (engine->nextDueMs.load(), expected, 1.0e-9);
        sawEarlier = sawEarlier || offset < 0.0;
        sawLater = sawLater || offset > 0.0;
        // Jumping to the due moment makes the next step fire; on a standing clock the loop would
        // check one step 40 times.
        clock.set (engine->nextDueMs.load());
    }
    EXPECT_TRUE (sawEarlier && sawLater);
}

TEST_F (NextDue, AQueuedEventDueBeforeAnyVoiceComesFirst)
{
    engine->start();
    engine->hiResTimerCallback();
    {
        const juce::ScopedLock sl (engine->engineLock);
        SequencerEngine::QueuedMidiEvent event;
        // Lies between the clock at 1000 and voice 0's next step at 1250, so it is still queued
        // after the callback and comes first.
        event.timeMs = 1030.25;
        engine->eventQueue.push_back (event);
    }
    engine->hiResTimerCallback();
    EXPECT_DOUBLE_EQ (engine->nextDueMs.load(), 1030.25);

    // On a MIDI clock only the queue counts.
    engine->setClockSource (SequencerEngine::ClockSource::MidiClock);
    engine->hiResTimerCallback();
    // The clock has not reached 1030.25, so this also requires that the change of source emptied
    // the queue.
    EXPECT_EQ (engine->nextDueMs.load(), never);
}

namespace
{
    struct Played
    {
        // Grouped by voice, not in one time order across voices.
        std::vector<std::tuple<int, int, double>> notes; // voice, note, time
        int emptyWakes = 0;
    };

    /** Plays `voices` voices at 137 BPM (divisions 1/8, 1/16, 1/32 in turn) from a
        fixed seed, either ticking by `tick` ms or waking exactly at each due moment.
    */
    Played play (EngineFixture& f, int voices, float humanize, double tick, bool wakeAtDue)
    {
        auto& engine = *f.engine;
        // Stop comes before the clearing, so that whatever it sends is not counted in this run.
        engine.stop();
        f.service.clearSentMessages();
        f.clock.set (5000.0);
        engine.setTempo (137.0f);
        // Voices are added but never removed: a run with fewer voices than the one before would
        // still play the extra ones. Callers go from 1 up to 3.
        while ((int) engine.voices.size() < voices)
            engine.addVoice();
        juce::StringArray ids;
        for (int i = 0; i < voices; ++i)
        {
            ids.add ("v" + juce::String (i));
            f.route (i, ids[i]);
            setVoice (engine, i, [=] (Voice& v) { v.division = 3 + i % 3; v.humanize = humanize; v.lock = 0.3f; });
        }
        {
            // The same seed and the same patterns for every run.
            const juce::ScopedLock sl (engine.engineLock);
            // Seeding, drawing the patterns in voice order and only then starting leaves the
            // generator in the same state at the first step of each run.
            engine.rng.seed (2718);
            for (auto& v : engine.voices)
                v.initializeRandomSequence (engine.rng);
        }
        engine.start();

        auto sentCount = [&]
        {
            size_t n = 0;
            for (auto& id : ids)
                n += f.service.getSentMessages (id).size();
            return n;
        };

        Played result;
        while (f.clock.now() < 15000.0)
        {
            const auto before = sentCount();
            engine.hiResTimerCallback();

            if (wakeAtDue)
            {
                result.emptyWakes += sentCount() == before ? 1 : 0;
                // A due moment at or before now would keep the clock from moving. ASSERT cannot be
                // used in a function that returns a value, so the break below ends such a loop.
                EXPECT_GT (engine.nextDueMs.load(), f.clock.now());
                if (result.emptyWakes > 100)
                    break; // spinning on a moment that never fires
                f.clock.set (engine.nextDueMs.load());
            }
            else
            {
                f.clock.advance (tick);
            }
        }

        for (int i = 0; i < voices; ++i)
            for (auto& sent : NoteLedger::noteOns (f.service, ids[i]))
                result.notes.emplace_back (i, sent.message.getNoteNumber(), sent.timeMs);
        return result;
    }

    void expectSameNotes (const Played& a, const Played& b, double timeTolerance)
    {
        ASSERT_EQ (a.notes.size(), b.notes.size());
        // An eighth at 137 BPM lasts about 219 ms, so the ten seconds hold 46 steps; the floor of
        // 40 keeps two nearly empty runs from passing as equal.
        ASSERT_GT (a.notes.size(), 40u);
        for (size_t n = 0; n < a.notes.size(); ++n)
        {
            EXPECT_EQ (std::get<0> (a.notes[n]), std::get<0> (b.notes[n])) << n;
            EXPECT_EQ (std::get<1> (a.notes[n]), std::get<1> (b.notes[n])) << n;
            EXPECT_NEAR (std::get<2> (a.notes[n]), std::get<2> (b.notes[n]), timeTolerance) << n;
        }
    }
}

TEST_F (NextDue, WakingAtTheDueMomentFiresEveryStepOnceWithTheSameDraws)
{
    // A humanized voice at an awkward tempo: rounding has every chance to bite.
    const auto fine = play (*this, 1, 0.4f, 0.01, false);
    const auto atDue = play (*this, 1, 0.4f, 0.0, true);
    EXPECT_EQ (atDue.emptyWakes, 0) << "every wake at the due moment fires the step";
    // A ticking run reaches a step up to one tick late, hence 0.01 ms plus a little for rounding.
    expectSameNotes (fine, atDue, 0.0101);

    // Three divisions on one grid: the same steps, in the same order, as the 1 ms tick.
    const auto coarse = play (*this, 3, 0.0f, 1.0, false);
    // The voices share one generator and often fall due together, so equal notes also show that
    // they were served in the same order.
    const auto precise = play (*this, 3, 0.0f, 0.0, true);
    EXPECT_EQ (precise.emptyWakes, 0);
    expectSameNotes (coarse, precise, 1.0);
}

TEST (EngineTimer, SleepsUntilTheDueMomentHoweverFarOff)
{
    struct Case
    {
        double untilDue, sleep;
    };
    // A past moment and a NaN both mean no sleep, while infinity passes through uncapped.
    for (auto c : { Case { never, never }, Case { 5000.0, 5000.0 }, Case { 1.0, 1.0 }, Case { 0.25, 0.25 },
                    Case { 0.0, 0.0 }, Case { -3.0, 0.0 }, Case { std::nan (""), 0.0 } })
        EXPECT_DOUBLE_EQ (EngineTimer::sleepMsFor (c.untilDue), c.sleep) << c.untilDue;
}

TEST (EngineTimer, NoTickRunsAfterStopReturns)
{
    std::atomic<bool> inside { false };
    std::atomic<int> ticks { 0 };
    EngineTimer timer ([&]
    {
        inside = true;
        ++ticks;
        // Holds the tick open long enough for a stop to land inside it.
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        inside = false;
        return 0.2;
    });

    std::mt19937 pause (5);
    for (int run = 0; run < 200; ++run)
    {
        timer.start();
        // 0 to 1499 microseconds, so stops fall at varied points of the tick cycle.
        std::this_thread::sleep_for (std::chrono::microseconds (pause() % 1500));
        timer.stop();
        ASSERT_FALSE (inside) << "run " << run;
        const auto count = ticks.load();
        std::this_thread::sleep_for (std::chrono::microseconds (300));
        ASSERT_EQ (ticks.load(), count) << "run " << run;
    }
    // A short run may hold no tick, so just the total is checked.
    EXPECT_GT (ticks.load(), 0) << "the timer ran at all";
}

TEST (EngineTimer, TheEngineSendsNothingAfterStopReturns)
{
    VirtualMidiService service;
    auto out = service.addOutput ("Out");
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.voices[0].midiDeviceID = out;
        engine.voices[0].division = 5;
    }
    engine.setTempo (300.0f);

    for (int run = 0; run < 100; ++run)
    {
        engine.start();
        // 200 to 903 microseconds, far below the 25 ms of a 1/32 at 300 BPM, so stop usually comes
        // while the first note sounds.
        std::this_thread::sleep_for (std::chrono::microseconds (200 + 37 * (run % 20)));
        engine.stop();
        // Taken after stop, so the note-offs it sends are already included.
        const auto count = service.getSentMessages (out).size();
        std::this_thread::sleep_for (std::chrono::microseconds (300));
        ASSERT_EQ (service.getSentMessages (out).size(), count) << "run " << run;
        ASSERT_TRUE (outputs.getActiveNotes().empty());
    }
}
