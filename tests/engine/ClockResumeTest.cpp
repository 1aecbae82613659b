// A clock that stops and starts again: a chosen clock is waited for until its first
// pulse, and after the fallback from a lost clock its pulses or a Start bring the
// engine back onto it.

#include "ClockRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <thread>

using ClockSource = SequencerEngine::ClockSource;

TEST (ClockResume, AClockChosenBeforeItRunsIsWaitedForAndThenFollowed)
{
    ClockRig rig;
    rig.engine.start(); // Play pressed before the DAW runs
    EXPECT_TRUE (rig.engine.isWaitingForClock());

    rig.idle (5000.0);
    EXPECT_FALSE (rig.engine.clockLost) << "no fallback before the first pulse";
    EXPECT_EQ (rig.engine.clockSource, ClockSource::MidiClock);
    EXPECT_TRUE (rig.engine.isWaitingForClock());
    EXPECT_TRUE (rig.noteOns (1).empty()) << "silence while waiting";

    rig.send (0xfa);
    rig.runPulses (48);
    EXPECT_FALSE (rig.engine.isWaitingForClock());
    EXPECT_TRUE (rig.engine.isClockAlive());
    EXPECT_EQ (rig.noteOns (1).size(), 4u) << "1/8 steps on pulses 0, 12, 24, 36";
}

TEST (ClockResume, AClockChosenAgainAfterAnotherRanIsWaitedForToo)
{
    ClockRig rig;
    rig.send (0xfa);
    rig.runPulses (30);
    rig.idle (500.0);

    // Another input chosen: the old clock's last pulse must not make it "lost".
    rig.engine.setClockSource (ClockSource::MidiClock);
    rig.idle (4000.0);
    EXPECT_FALSE (rig.engine.clockLost);
    EXPECT_TRUE (rig.engine.isWaitingForClock());
}

namespace
{
    /** A rig that followed a clock, lost it and now plays on the internal clock. */
    struct LostClock : public ::testing::Test
    {
        LostClock()
        {
            rig.send (0xfa);
            rig.runPulses (30);
            rig.idle (2200.0);
        }

        ClockRig rig;
    };
}

TEST_F (LostClock, PulsesThatComeBackAreFollowedAgain)
{
    ASSERT_TRUE (rig.engine.clockLost);
    ASSERT_EQ (rig.engine.clockSource, ClockSource::Internal);
    ASSERT_FALSE (rig.engine.isWaitingForClock()) << "lost, not waiting";

    rig.idle (600.0); // the fallback plays on at the global tempo
    const auto before = rig.noteOns (1).size();

    // The DAW plays on without a Start: pulses come again, at 100 BPM now.
    rig.bpm = 100.0;
    const auto firstPulse = rig.nextPulseAt = rig.clock.now() + 3.0;
    rig.runPulses (1);
    EXPECT_FALSE (rig.engine.clockLost);
    EXPECT_EQ (rig.engine.clockSource, ClockSource::MidiClock);
    ASSERT_EQ (rig.noteOns (1).size(), before + 1) << "the first pulse back steps the voice";
    EXPECT_NEAR (rig.noteOns (1).back().timeMs, firstPulse, 1.0e-6);

    // From then on the steps come from the pulses only: one every 12 pulses.
    rig.runPulses (47);
    const auto ons = rig.noteOns (1);
    ASSERT_EQ (ons.size(), before + 4);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_NEAR (ons[before + k].timeMs, firstPulse + (double) (12 * k) * rig.pulseMs(), 1.0e-6);

    rig.engine.stop();
    EXPECT_TRUE (rig.hanging().empty());
}

TEST_F (LostClock, AStartComingBackIsFollowedAgainFromItsFirstPulse)
{
    ASSERT_TRUE (rig.engine.clockLost);
    rig.idle (300.0);
    const auto before = rig.noteOns (1).size();

    rig.send (0xfa);
    EXPECT_FALSE (rig.engine.clockLost);
    EXPECT_EQ (rig.engine.clockSource, ClockSource::MidiClock);
    EXPECT_TRUE (rig.engine.isPlaying);

    rig.idle (100.0);
    EXPECT_EQ (rig.noteOns (1).size(), before) << "between Start and the first pulse nothing plays";

    const auto firstPulse = rig.nextPulseAt = rig.clock.now() + 1.0;
    rig.runPulses (24);
    const auto ons = rig.noteOns (1);
    ASSERT_EQ (ons.size(), before + 2);
    EXPECT_NEAR (ons[before].timeMs, firstPulse, 1.0e-6);
    EXPECT_TRUE (rig.hanging().size() <= 1u);
}

namespace
{
/** The shortest note-on to note-off of a channel the synth received, in ms. */
double shortestNoteMs (const ClockRig& rig, int channel)
{
    std::map<int, double> on;
    auto shortest = std::numeric_limits<double>::infinity();
    for (auto& sent : rig.service.getSentMessages (rig.outputID))
    {
        const auto& m = sent.message;
        if (m.getChannel() != channel)
            continue;
        if (m.isNoteOn())
            on[m.getNoteNumber()] = sent.timeMs;
        else if (m.isNoteOff() && on.count (m.getNoteNumber()) > 0)
        {
            shortest = std::min (shortest, sent.timeMs - on[m.getNoteNumber()]);
            on.erase (m.getNoteNumber());
        }
    }
    return shortest;
}
} // namespace

TEST (ClockResume, PulsesReturningJustAfterAFallbackStepCutNoNoteShorterThanTheFloor)
{
    // The fallback steps on its own grid; the clock's first pulse back comes `gap` ms
    // after one of its steps. Less than the floor after it, the fallback's note stands
    // for the returning pulse's step; from the floor on, that pulse steps as usual.
    const auto floor = SequencerEngine::clockReturnNoteFloorMs;
    for (const auto gap : { 0.5, 1.0, floor - 0.1, floor, 20.0 })
    {
        SCOPED_TRACE ("gap " + std::to_string (gap));
        ClockRig rig;
        rig.send (0xfa);
        rig.runPulses (30);
        rig.idle (2200.0);
        ASSERT_TRUE (rig.engine.clockLost);

        // On to a step of the fallback.
        const auto before = rig.noteOns (1).size();
        while (rig.noteOns (1).size() == before)
            rig.idle (1.0);
        const auto fallbackStep = rig.noteOns (1).back().timeMs;
        const auto stepsBefore = rig.noteOns (1).size();

        const auto firstPulse = rig.nextPulseAt = fallbackStep + gap;
        rig.runPulses (25); // 1/8: the steps of pulses 0, 12 and 24
        EXPECT_FALSE (rig.engine.clockLost) << "the clock is followed again";
        rig.engine.stop();

        EXPECT_GE (shortestNoteMs (rig, 1), floor - 1.0e-9);
        const auto ons = rig.noteOns (1);
        const auto skipped = gap < floor;
        ASSERT_EQ (ons.size(), stepsBefore + (skipped ? 2u : 3u));
        EXPECT_NEAR (ons[stepsBefore].timeMs, firstPulse + (skipped ? 12.0 * rig.pulseMs() : 0.0), 1.0e-6);
        EXPECT_NEAR (ons.back().timeMs, firstPulse + 24.0 * rig.pulseMs(), 1.0e-6) << "on the returned clock's grid";
        EXPECT_TRUE (rig.hanging().empty());
    }
}

TEST_F (LostClock, ChoosingTheInternalClockEndsTheWaitForItsReturn)
{
    rig.engine.setClockSource (ClockSource::Internal);
    rig.idle (300.0);
    const auto before = rig.noteOns (1).size();
    rig.nextPulseAt = rig.clock.now() + 1.0;
    rig.runPulses (12);
    EXPECT_EQ (rig.engine.clockSource, ClockSource::Internal) << "pulses of an input no longer chosen change nothing";
    EXPECT_LE (rig.noteOns (1).size(), before + 1) << "only the internal clock's own steps";
}

// On the real timer thread and the real clock: the timer sleeps while a chosen clock
// is waited for, and the first pulse must make it watch for that clock's loss.
TEST (ClockResume, OnTheRealTimerAClockWaitedForIsLostTwoSecondsAfterItsLastPulse)
{
    VirtualMidiService service;
    const auto synth = service.addOutput ("Synth");
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    MIDIClockSync sync;
    engine.clockSync = &sync;
    engine.setClockSource (SequencerEngine::ClockSource::MidiClock);
    ClockRig::wire (sync, engine);
    engine.editVoice (0, [&synth] (Voice& v) { v.midiDeviceID = synth; v.midiDeviceName = "Synth"; });

    engine.start();
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_FALSE (engine.clockLost) << "waited for";
    EXPECT_TRUE (engine.isWaitingForClock());

    const juce::uint8 pulse = 0xf8;
    for (int i = 0; i < 10; ++i)
    {
        sync.handleIncomingMidiMessage (nullptr, juce::MidiMessage (&pulse, 1));
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    const auto lastPulse = sync.lastClockTimeMs.load();

    while (! engine.clockLost && juce::Time::getMillisecondCounterHiRes() - lastPulse < 4000.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto lostAfter = juce::Time::getMillisecondCounterHiRes() - lastPulse;

    EXPECT_TRUE (engine.clockLost);
    EXPECT_GE (lostAfter, 2000.0);
    EXPECT_LT (lostAfter, 2200.0);
    ClockRig::unwire (sync);
    engine.stop();
}
