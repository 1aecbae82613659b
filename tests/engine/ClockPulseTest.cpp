// The engine stepping on MIDI clock pulses: sync offsets, queued events, re-gridding,
// restarts of the source and the fallback to the internal clock.

#include "ClockRig.h"

#include "midi/ClockGenerator.h"

#include <gtest/gtest.h>

namespace
{
    using ClockSource = SequencerEngine::ClockSource;

    // The copy is made while engineLock is still held, so callers can inspect it afterwards
    // without the lock and without the queue changing under them.
    std::vector<SequencerEngine::QueuedMidiEvent> queued (SequencerEngine& engine)
    {
        const juce::ScopedLock sl (engine.engineLock);
        return { engine.eventQueue.begin(), engine.eventQueue.end() };
    }

    // Writes the field directly instead of going through editVoice, so nothing announces the
    // change: the engine has to notice it by itself on the next pulse. In these tests 3 is 1/8 (12
    // pulses), 4 is 1/16 (6) and 5 is 1/32 (3).
    void setDivision (SequencerEngine& engine, size_t voice, int division)
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.voices[voice].division = division;
    }
}

TEST (ClockPulse, PositiveOffsetQueuesEachStepAndTheTimerSendsItWhenDue)
{
    ClockRig rig;
    rig.engine.setSyncOffsetMs (20.0f);
    rig.send (0xfa);

    // No virtual time has passed since the rig was built, so t0 is also the time of the next
    // pulse, and running until t0 delivers pulse 0 and no timer tick.
    const auto t0 = rig.clock.now();
    rig.runUntil (t0); // pulse 0: the first step of the voice

    const auto events = queued (rig.engine);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_DOUBLE_EQ (events[0].timeMs, t0 + 20.0);
    EXPECT_TRUE (rig.noteOns (1).empty());

    // The last tick before this point is at 19 ms, one short of the due time, so a note here would
    // mean the timer sends events early.
    rig.runUntil (t0 + 19.5);
    EXPECT_TRUE (rig.noteOns (1).empty());

    // Runs pulses 1 to 96 and stops half a pulse, about 10.4 ms, after the last one. The step of
    // pulse 96 needs 20 ms and therefore stays in the queue.
    rig.runPulses (12 * 8);

    const auto ons = rig.noteOns (1);
    ASSERT_EQ (ons.size(), 8u); // the steps of pulses 0, 12, ..., 84; that of 96 is still waiting
    for (size_t k = 0; k < ons.size(); ++k)
    {
        const auto pulseTime = t0 + (double) k * 12.0 * rig.pulseMs();
        EXPECT_GE (ons[k].timeMs - pulseTime, 20.0) << k;
        EXPECT_LE (ons[k].timeMs - pulseTime, 21.0 + 1.0e-9) << k; // the next 1 ms tick at the latest
    }
}

TEST (ClockPulse, MinusTenAt120SendsEachStepTenPointEightMsAfterThePulseBefore)
{
    ClockRig rig;
    rig.engine.setSyncOffsetMs (-10.0f);
    rig.send (0xfa);

    const auto t0 = rig.clock.now();
    const auto pulse = rig.pulseMs(); // 20.833 ms

    rig.runPulses (11); // pulses 0..10
    rig.runUntil (t0 + 11 * pulse); // pulse 11 looks one pulse ahead, onto the step of pulse 12

    const auto events = queued (rig.engine);
    ASSERT_EQ (events.size(), 1u);
    // The wait is one pulse minus the offset: 20.833 - 10 = 10.833 ms after pulse 11. The next
    // check states the same moment from the grid, 10 ms before pulse 12.
    EXPECT_NEAR (events[0].timeMs - (t0 + 11 * pulse), 60000.0 / (120.0 * 24.0) - 10.0, 1.0e-6);
    EXPECT_NEAR (events[0].timeMs, t0 + 12 * pulse - 10.0, 1.0e-6);
}

TEST (ClockPulse, MinusFiftyAt300LooksSixPulsesAheadAndSendsAtOnce)
{
    ClockRig rig;
    // The rig's bpm only spaces the pulses it sends; the follower has its own estimate, and the
    // look-ahead must be right from the first pulse.
    rig.bpm = 300.0;
    rig.sync.bpm = 300.0; // the estimate needs 24 pulses; a steady 300 BPM clock keeps it
    rig.engine.setSyncOffsetMs (-50.0f);
    rig.send (0xfa);

    const auto t0 = rig.clock.now();
    rig.runPulses (12 * 4);

    // A pulse lasts 8.333 ms at 300 BPM, so 50 ms is exactly six pulses. Each step is due at the
    // very pulse that finds it, which leaves nothing to queue.
    EXPECT_TRUE (queued (rig.engine).empty());

    const auto ons = rig.noteOns (1);
    ASSERT_GE (ons.size(), 4u);
    EXPECT_DOUBLE_EQ (ons[0].timeMs, t0); // pulse 0 plays the step of pulse 6
    // For k = 1 the step belongs to pulse 12 and goes out on pulse 6, 50 ms after t0; for k = 2 it
    // belongs to pulse 24 and goes out on pulse 18, at 150 ms.
    for (size_t k = 1; k < ons.size(); ++k)
        EXPECT_NEAR (ons[k].timeMs, t0 + (12.0 * (double) k - 6.0) * rig.pulseMs(), 1.0e-6) << k; // 50 ms early
}

TEST (ClockPulse, DivisionChangeAtPulse100MovesTheNextStepTo108)
{
    ClockRig rig;
    setDivision (rig.engine, 0, 4); // 1/16: 6 pulses per step
    rig.send (0xfa);

    const auto t0 = rig.clock.now();
    rig.runPulses (100); // pulses 0..99
    setDivision (rig.engine, 0, 3); // 1/8: 12 pulses per step
    // The new division takes effect when a pulse is processed, so the grid can only be inspected
    // after one more pulse.
    rig.runPulses (1); // pulse 100

    {
        const juce::ScopedLock sl (rig.engine.engineLock);
        EXPECT_EQ (rig.engine.midiClock.startPulse, 0);
        // The grid is counted from startPulse, not from the change: the first multiple of 12 from
        // 100 on is 9 * 12 = 108. Counting from the change would give 112, and the old division
        // would have stepped at 102.
        EXPECT_EQ (rig.engine.midiClock.nextPulse[0], 108);
        EXPECT_EQ (rig.engine.midiClock.pulsesPerStep[0], 12);
    }

    rig.runPulses (8); // pulses 101..108
    const auto ons = rig.noteOns (1);
    ASSERT_FALSE (ons.empty());
    EXPECT_NEAR (ons.back().timeMs, t0 + 108 * rig.pulseMs(), 1.0e-6);
}

TEST (ClockPulse, AClockSilentForTwoSecondsFallsBackToTheInternalClock)
{
    ClockRig rig;
    rig.send (0xfa);
    rig.runPulses (30);

    // runPulses stops half a pulse after its last pulse, so going back that half gives the time of
    // pulse 29, from which the silence is measured.
    const auto lastPulse = rig.clock.now() - rig.pulseMs() * 0.5;
    rig.idle (1990.0 - (rig.clock.now() - lastPulse));
    EXPECT_FALSE (rig.engine.clockLost);
    EXPECT_EQ (rig.engine.clockSource, ClockSource::MidiClock);

    rig.idle (10.0 + 100.0); // 2000 ms reached, then at most 100 callbacks to the next check
    EXPECT_TRUE (rig.engine.clockLost);
    EXPECT_EQ (rig.engine.clockSource, ClockSource::Internal);
    EXPECT_TRUE (rig.engine.isPlaying);

    // Playback goes on at the global tempo: 1/8 at 120 BPM, one step every 250 ms.
    const auto before = rig.noteOns (1).size();
    // A second holds four steps of 250 ms; asking for three leaves room for where in a step the
    // fallback happens to be.
    rig.idle (1000.0);
    EXPECT_GE (rig.noteOns (1).size(), before + 3);

    rig.engine.stop();
    EXPECT_TRUE (rig.hanging().empty());
}


//==============================================================================
// With a negative offset every voice stays on its grid counted from the start, so
// each of its steps after the first goes out |offset| early, whether the voice was
// there at the start or added later.
TEST (ClockPulse, NegativeOffsetSendsEveryStepBeforeItsPulseForOldAndNewVoices)
{
    ClockRig rig;
    rig.engine.setSyncOffsetMs (-10.0f);
    rig.send (0xfa);
    const auto t0 = rig.clock.now();
    const auto stepMs = 12.0 * rig.pulseMs(); // both voices 1/8

    // Stops between pulses 30 and 31, off the 1/8 grid, so a voice that counted from its own
    // arrival would not line up with the first one. Its next grid point is pulse 36.
    rig.runPulses (31);
    const auto added = rig.addRoutedVoice();
    rig.runPulses (12 * 12);

    // Distance from a note to the next grid point at or after it. A note 240 ms after t0 rounds up
    // to 250 and is 10 ms early; one sent just after a grid point comes out almost a whole step
    // early and breaks the upper bound.
    const auto early = [&] (const VirtualMidiService::SentMessage& m)
    {
        const auto grid = t0 + std::ceil ((m.timeMs - t0) / stepMs) * stepMs;
        return grid - m.timeMs;
    };

    const auto first = rig.noteOns (1);
    const auto second = rig.noteOns ((int) added + 1);
    ASSERT_GE (first.size(), 12u);
    ASSERT_GE (second.size(), 8u);

    // Starts at 1 because the first note goes out on pulse 0 itself, with no earlier pulse to send
    // it from. The lower bound of 9 allows for the 1 ms timer tick.
    for (size_t k = 1; k < first.size(); ++k)
    {
        EXPECT_GE (early (first[k]), 9.0) << "voice present at start, note " << k;
        EXPECT_LE (early (first[k]), 10.0 + 1.0e-9) << "voice present at start, note " << k;
    }

    for (size_t k = 0; k < second.size(); ++k)
    {
        EXPECT_GE (early (second[k]), 9.0) << "voice added later, note " << k;
        EXPECT_LE (early (second[k]), 10.0 + 1.0e-9) << "voice added later, note " << k;
    }

    // The two voices share a division, so they play together.
    for (auto& m : second)
        EXPECT_TRUE (std::any_of (first.begin(), first.end(), [&] (auto& f) { return f.timeMs == m.timeMs; }))
            << m.timeMs - t0;
}

TEST (ClockPulse, AStartWhilePlayingPlaysOnTheFirstPulseAfterIt)
{
    ClockRig rig;
    const auto second = rig.addRoutedVoice();
    setDivision (rig.engine, second, 5);
    rig.send (0xfa);
    // The next pulse would have been number 50, a multiple of neither 12 nor 3, so without the
    // restart neither voice would step on it.
    rig.runPulses (50);

    rig.send (0xfa); // the source restarts its song while the engine keeps playing
    EXPECT_EQ (rig.sync.pulseCount, 0);

    // Sending Start does not move virtual time, so the next pulse still comes when it was due; it
    // now counts as pulse 0.
    const auto restartAt = rig.nextPulseAt;
    const auto before1 = rig.noteOns (1).size();
    const auto before2 = rig.noteOns (2).size();
    rig.runUntil (restartAt);

    const auto ons1 = rig.noteOns (1);
    const auto ons2 = rig.noteOns (2);
    ASSERT_EQ (ons1.size(), before1 + 1);
    ASSERT_EQ (ons2.size(), before2 + 1);
    EXPECT_DOUBLE_EQ (ons1.back().timeMs, restartAt);
    EXPECT_DOUBLE_EQ (ons2.back().timeMs, restartAt);

    {
        const juce::ScopedLock sl (rig.engine.engineLock);
        EXPECT_EQ (rig.engine.voices[0].currentStep, 1); // as after a fresh start
    }

    // And the grid goes on from the restart: 1/8 every 12 pulses, 1/32 every 3.
    rig.runPulses (24);
    // Counted from the restart, the 1/8 voice steps on pulses 0, 12 and 24, and the 1/32 voice on
    // 0, 3, ..., 24, which makes nine.
    EXPECT_EQ (rig.noteOns (1).size(), before1 + 3);
    EXPECT_EQ (rig.noteOns (2).size(), before2 + 9);
    rig.engine.stop();
    EXPECT_TRUE (rig.hanging().empty());
}

//==============================================================================
// Whatever drops or outlives a queued event, every note that went out is switched
// off and nothing is switched on for a voice that no longer exists.
namespace
{
    /** Runs pulses until voice `voice` has a step waiting in the queue. */
    void runUntilQueued (ClockRig& rig, int voice = 0)
    {
        // The bound makes a missing step a test failure instead of an endless loop.
        for (int i = 0; i < 200; ++i)
        {
            // Channels count from 1 and voices from 0. Events with a negative noteOff do not count
            // as a waiting step.
            for (auto& e : queued (rig.engine))
                if (e.channel == voice + 1 && e.noteOff >= 0)
                    return;
            // Stops exactly on the pulse, before any later tick could send the event that pulse
            // queued.
            rig.runUntil (rig.nextPulseAt);
        }
        // FAIL returns from this helper only; the calling test carries on after it.
        FAIL() << "no step was queued";
    }

    // One way of disturbing the queue: offsetMs is set before the Start, and drop runs at a moment
    // when a step is waiting.
    struct DropCase
    {
        const char* name;
        float offsetMs;
        std::function<void (ClockRig&)> drop;
    };
}

TEST (ClockPulse, DroppingOrOutlivingAQueuedStepLeavesNoNoteHanging)
{
    const std::vector<DropCase> cases {
        { "stop", 20.0f, [] (ClockRig& rig) { rig.engine.stop(); } },
        { "clock source changed", 20.0f, [] (ClockRig& rig)
          {
              rig.engine.setClockSource (ClockSource::Internal);
              rig.sync.reset();
              rig.idle (2000.0);
          } },
        { "clock source changed back and forth", 30.0f, [] (ClockRig& rig)
          {
              // No tick or pulse comes between the two calls, so the queued step meets both
              // changes at once.
              rig.engine.setClockSource (ClockSource::Internal);
              rig.engine.setClockSource (ClockSource::MidiClock);
              rig.runPulses (48);
          } },
        { "load command", 20.0f, [] (ClockRig& rig)
          {
              const auto document = rig.engine.toJSON();
              rig.engine.stop();
              rig.engine.fromJSON (document);
              rig.startEngine();
              rig.runPulses (48);
          } },
        { "load while playing", 20.0f, [] (ClockRig& rig)
          {
              rig.engine.fromJSON (rig.engine.toJSON());
              rig.runPulses (48);
          } },
        { "offset lowered", 50.0f, [] (ClockRig& rig)
          {
              rig.engine.setSyncOffsetMs (0.0f);
              rig.runPulses (48);
          } },
        { "offset raised then lowered", 10.0f, [] (ClockRig& rig)
          {
              rig.engine.setSyncOffsetMs (50.0f);
              // Five pulses take about 42 ms and contain at least one step, so a step queued with
              // the 50 ms offset is still waiting when the offset turns negative.
              rig.runPulses (5);
              rig.engine.setSyncOffsetMs (-50.0f);
              rig.runPulses (48);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockRig rig;
        rig.bpm = 300.0;
        rig.sync.bpm = 300.0;
        setDivision (rig.engine, 0, 5); // 1/32: a step every 25 ms at 300 BPM
        rig.engine.setSyncOffsetMs (c.offsetMs);
        rig.send (0xfa);
        // Lasts about 54 ms, long enough for the first step to go out even with the largest offset
        // of 50 ms. Each case thus has a sounding note as well as a waiting one.
        rig.runPulses (7);
        runUntilQueued (rig);

        c.drop (rig);
        // Twice the largest offset, so an event that wrongly survived the drop has time to come
        // due before the final stop.
        rig.runUntil (rig.clock.now() + 100.0);
        rig.engine.stop();

        EXPECT_FALSE (rig.noteOns (1).empty());
        EXPECT_TRUE (rig.hanging().empty());
    }
}

TEST (ClockPulse, ARemovedVoiceSwitchesNothingOnAndLeavesNothingHanging)
{
    ClockRig rig;
    const auto second = rig.addRoutedVoice();
    rig.engine.setSyncOffsetMs (20.0f);
    rig.send (0xfa);
    rig.runPulses (7);
    runUntilQueued (rig, (int) second);

    const auto removedAt = rig.clock.now();
    rig.engine.removeVoice ((int) second);
    rig.runPulses (48);

    // The step waiting at the removal was due up to 20 ms later, so if it still went out, its time
    // would fail this comparison.
    for (auto& m : rig.noteOns ((int) second + 1))
        EXPECT_LT (m.timeMs, removedAt);

    rig.engine.stop();
    EXPECT_TRUE (rig.hanging().empty());
}

TEST (ClockPulse, AnySequenceOfClockAndEditEventsLeavesEveryNoteSwitchedOff)
{
    ClockRig rig;
    // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
    juce::Random random (20261231);

    for (int round = 0; round < 400; ++round)
    {
        switch (random.nextInt (14))
        {
            // The upper end of the range is exclusive, so offsets run from -50 to 50 ms.
            case 0: rig.engine.setSyncOffsetMs ((float) random.nextInt ({ -50, 51 })); break;
            case 1: rig.engine.stop(); break;
            // Calls the Start handler directly without sending a Start message, so the engine
            // starts while the follower's pulse count is left as it was.
            case 2: rig.startEngine(); break;
            case 3: rig.send (0xfa); break;
            case 4: rig.send (0xfb); break;
            case 5: rig.send (0xfc); break;
            case 6:
                rig.engine.setClockSource (random.nextBool() ? ClockSource::Internal : ClockSource::MidiClock);
                if (random.nextBool())
                    rig.sync.reset();
                break;
            case 7: rig.addRoutedVoice(); break;
            case 8:
            {
                const juce::ScopedLock sl (rig.engine.engineLock);
                const auto n = (int) rig.engine.voices.size();
                // The draw needs a count above zero, so it relies on the engine having at least
                // one voice here. The lock keeps the count valid until the removal.
                rig.engine.removeVoice (random.nextInt (n));
                break;
            }
            case 9:
            {
                const auto document = rig.engine.toJSON();
                const auto playing = rig.engine.isPlaying.load();
                // Half of the loads hit an engine that may still be playing, the other half a
                // stopped one. An engine that was playing is started again either way.
                if (random.nextBool())
                    rig.engine.stop();
                rig.engine.fromJSON (document);
                if (playing)
                    rig.startEngine();
                break;
            }
            case 10:
            {
                const juce::ScopedLock sl (rig.engine.engineLock);
                auto& v = rig.engine.voices[(size_t) random.nextInt ((int) rig.engine.voices.size())];
                v.division = random.nextInt (6);
                v.active = random.nextInt (5) != 0;
                break;
            }
            // Gives 60 to 300 BPM. Only the pulse spacing changes, so the follower's own tempo
            // estimate lags behind for a while.
            case 11: rig.bpm = 60.0 + random.nextInt (241); break;
            // Up to 2499 ms, so some of these silences pass the two seconds after which a followed
            // clock counts as lost.
            case 12: rig.idle (random.nextInt (2500)); break;
            default: rig.runPulses (1 + random.nextInt (40)); break;
        }
    }

    rig.engine.stop();
    // Guards against a run in which the engine hardly played, where finding no hanging notes would
    // prove nothing.
    EXPECT_GT (NoteLedger::noteOns (rig.service, rig.outputID).size(), 100u);
    EXPECT_TRUE (rig.hanging().empty());
}

//==============================================================================
TEST (ClockPulse, FollowsAGeneratedClockOnRealThreads)
{
    VirtualMidiService service;
    const auto outputID = service.addOutput ("Real Synth");
    const auto inputID = service.addInput ("Real Clock");
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    MIDIClockSync sync;

    engine.addVoice();
    {
        // Unlike in the rig, the engine's timer is left on here, so the voices must be edited
        // under the lock.
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            engine.voices[i].midiDeviceID = outputID;
            engine.voices[i].midiChannel = (int) i + 1;
            engine.voices[i].division = 5; // a step every 3 pulses
        }
    }

    engine.setSyncOffsetMs (15.0f);
    engine.clockSync = &sync;
    engine.setClockSource (ClockSource::MidiClock);
    ClockRig::wire (sync, engine);

    auto port = service.openInput (inputID, &sync);
    ASSERT_NE (port, nullptr);
    port->start();

    using Segment = ClockGenerator::Segment;
    ClockGenerator generator (service, inputID);
    generator.setJitter (1.0, 3);
    // The gap before the Stop lets the last step, that of pulse 117, go out after its 15 ms
    // offset; otherwise the Stop could overtake it and the count would be one short.
    generator.play ({ Segment::message (0xfa), Segment::pulses (60, 250.0), Segment::pulses (60, 300.0),
                      Segment::gap (60.0), Segment::message (0xfc) });
    // The order matters: the generator finishes, the input delivers what it still holds, the port
    // closes, and only then are the follower's callbacks cleared, so no message arrives while they
    // are being replaced.
    generator.waitUntilFinished();
    service.waitUntilDelivered (inputID);
    port->stop();
    ClockRig::unwire (sync);

    EXPECT_FALSE (engine.isPlaying);
    EXPECT_EQ (sync.pulseCount, 120);
    const auto ons = NoteLedger::noteOns (service, outputID);
    if (! engine.clockLost) // only a stall of two seconds could lose the clock
    {
        // 120 pulses at 3 per step make 40 steps for each voice. After a fallback the internal
        // clock would add steps of its own, hence the condition above.
        for (int channel : { 1, 2 })
            EXPECT_EQ (std::count_if (ons.begin(), ons.end(), [channel] (auto& m) { return m.message.getChannel() == channel; }),
                       40);
    }
    EXPECT_TRUE (NoteLedger::hangingNotes (service, { outputID }).empty());
}

TEST (ClockPulse, AVoiceReroutedWhileItsStepWaitsSendsThatStepsNoteOnNowhere)
{
    ClockRig rig;
    rig.engine.setSyncOffsetMs (20.0f);
    rig.send (0xfa);
    rig.runPulses (13); // the step of pulse 0 went out, that of pulse 12 is waiting
    ASSERT_EQ (queued (rig.engine).size(), 1u);
    ASSERT_EQ (rig.noteOns (1).size(), 1u);

    // What the voice row does when the user picks another channel.
    rig.engine.editVoice (0, [] (Voice& v)
                          { v.midiChannel = 5; });

    // Covers pulses 13 to 60. The steps of pulses 24, 36 and 48 go out on the new channel; that of
    // pulse 60 is still waiting when the engine stops.
    rig.runPulses (48);
    rig.engine.stop();

    EXPECT_EQ (rig.noteOns (1).size(), 1u) << "nothing more on the old channel";
    EXPECT_FALSE (rig.noteOns (5).empty());
    EXPECT_TRUE (rig.hanging().empty());
}
