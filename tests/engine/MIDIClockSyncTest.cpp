// The clock follower: tempo estimate, transport messages and pulse counting, on the
// time seam; and once on a real input thread fed by the clock generator.

#include "support/ManualClock.h"

#include "engine/MIDIClockSync.h"
#include "midi/ClockGenerator.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Ties the follower to a hand-moved clock, so each pulse arrives at exactly the time a test
    // sets. The recorded times let a test work out the expected tempo on its own.
    struct Follower
    {
        // Declared before sync, so it is destroyed after the follower that reads its time.
        ManualClock clock { 5000.0 };
        MIDIClockSync sync;
        std::vector<double> times; // every pulse time fed, in order

        Follower() { sync.setTimeSource (clock.source()); }

        void send (std::initializer_list<juce::uint8> bytes)
        {
            std::vector<juce::uint8> data (bytes);
            sync.handleIncomingMidiMessage (nullptr, juce::MidiMessage (data.data(), (int) data.size()));
        }

        /** n pulses at bpm, the first one pulse length after the last pulse fed. */
        void pulses (int n, double bpm)
        {
            for (int i = 0; i < n; ++i)
            {
                // A quarter note has 24 pulses, so at 120 BPM one pulse lasts 60000 / 2880 = 20.83
                // ms and the first arrives at 5020.83. The clock must move before the send,
                // because the follower takes the time as the message comes in.
                clock.advance (60000.0 / (bpm * 24.0));
                times.push_back (clock.now());
                send ({ 0xf8 });
            }
        }
    };
}

TEST (MIDIClockSync, NoEstimateBeforeThe24thPulseOfAWindow)
{
    // For the 122 clock the result is 120 * 0.7 + 122 * 0.3 = 120.6, and the window keeps its 24
    // pulses.
    struct Case { double clockBpm; double bpmAt24; int windowAt24; };
    const Case cases[] { { 120.0, 120.0, 24 },   // estimate 120: smoothed, stays 120
                         { 140.0, 140.0, 1 },    // 20 off: taken at once, window restarts
                         { 122.0, 120.6, 24 } }; // 2 off: 30 % of the way

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.clockBpm);
        Follower f;
        f.pulses (23, c.clockBpm);
        EXPECT_EQ (f.sync.bpm, 120.0);
        EXPECT_EQ (f.sync.pulseTimeCount, 23);

        f.pulses (1, c.clockBpm);
        EXPECT_NEAR (f.sync.bpm, c.bpmAt24, 1.0e-9);
        EXPECT_EQ (f.sync.pulseTimeCount, c.windowAt24);
    }
}

TEST (MIDIClockSync, A140ClockAfterResetIsTakenAtOnce)
{
    Follower f;
    f.pulses (200, 100.0);
    EXPECT_NEAR (f.sync.bpm, 100.0, 1.0e-6);

    f.sync.reset();
    EXPECT_FALSE (f.sync.receivingClock);
    EXPECT_EQ (f.sync.bpm, 120.0);

    // Had reset kept the old pulse times, this pause would fall inside the window and pull the
    // estimate far below 140.
    f.clock.advance (5000.0);
    f.pulses (24, 140.0);
    EXPECT_NEAR (f.sync.bpm, 140.0, 1.0e-9);
    EXPECT_EQ (f.sync.pulseTimeCount, 1);
    // The restarted window is not empty: it begins with the pulse that gave the estimate.
    EXPECT_EQ (f.sync.pulseTimes[0], f.clock.now());
}

TEST (MIDIClockSync, AStepFrom140To143IsSmoothedOverTheGrowingWindow)
{
    Follower f;
    f.pulses (24, 140.0); // taken at once; the window restarts with this pulse
    ASSERT_EQ (f.sync.pulseTimeCount, 1);
    // Index 23, the pulse that restarted the window. Ten more pulses make the window 11 long, so
    // the first twelve at 143 give no estimate and the thirteenth completes 24.
    const auto restart = f.times.size() - 1;
    f.pulses (10, 140.0);

    int fast = 0, slow = 0;

    for (int i = 0; i < 400; ++i)
    {
        // Read before the pulse is sent, since the smoothing starts from the old tempo.
        const auto before = f.sync.bpm.load();
        f.pulses (1, 143.0);

        // The window: every pulse time since the restart, at most the last 96.
        const auto last = f.times.size() - 1;
        const auto count = std::min<size_t> (last - restart + 1, 96);
        if (count < 24)
        {
            EXPECT_EQ (f.sync.bpm, before);
            continue;
        }

        const auto span = f.times[last] - f.times[last + 1 - count];
        // count pulses enclose count - 1 intervals. At the first estimate 10 intervals of 140 and
        // 13 of 143 last 405.84 ms, which gives 23 * 2500 / 405.84 = 141.68 and moves the tempo
        // from 140 to about 140.50.
        const auto c = juce::jlimit (20.0, 300.0, (double) (count - 1) * 60000.0 / (span * 24.0));
        const auto diff = std::abs (c - before);
        // A larger difference could make the follower jump and restart its window, and restart
        // would then no longer mark the window's first pulse.
        ASSERT_LE (diff, 5.0);

        if (diff > 1.0)
        {
            ++fast;
            EXPECT_NEAR (f.sync.bpm, before * 0.7 + c * 0.3, 1.0e-9) << i;
        }
        else
        {
            ++slow;
            EXPECT_NEAR (f.sync.bpm, before * 0.95 + c * 0.05, 1.0e-9) << i;
        }
    }

    EXPECT_GT (fast, 0);
    EXPECT_GT (slow, 0);
    EXPECT_NEAR (f.sync.bpm, 143.0, 0.01);
}

TEST (MIDIClockSync, AGapOfMoreThanTwoSecondsDropsTheEstimateUntilAFreshWindow)
{
    Follower f;
    f.pulses (200, 120.0);
    ASSERT_EQ (f.sync.pulseTimeCount, 96);

    f.clock.advance (2500.0);
    // The 95 intervals now last 94 * 20.83 + 2520.83 = 4479 ms, an estimate of about 53 BPM. That
    // is far enough from 120 to be taken at once, so the window restarts after the gap.
    f.pulses (1, 120.0); // measured together with the gap

    const auto low = f.sync.bpm.load();
    EXPECT_GE (low, 20.0);
    EXPECT_LT (low, 60.0);
    EXPECT_EQ (f.sync.pulseTimeCount, 1);

    f.pulses (22, 120.0);
    EXPECT_EQ (f.sync.bpm, low);

    f.pulses (1, 120.0); // 23 pulses after the gap: right again
    EXPECT_NEAR (f.sync.bpm, 120.0, 1.0e-6);
}

TEST (MIDIClockSync, AGapOfAMinuteIsClampedTo20)
{
    Follower f;
    f.pulses (30, 120.0);
    f.clock.advance (60000.0);
    // 31 pulses over 60625 ms come to about 1.2 BPM, which the lower limit raises to 20.
    f.pulses (1, 120.0);
    EXPECT_EQ (f.sync.bpm, 20.0);
}

TEST (MIDIClockSync, PulsesWithoutTimeBetweenThemLeaveTheTempoAlone)
{
    Follower f;
    for (int i = 0; i < 40; ++i)
        f.send ({ 0xf8 });
    // The window's span is zero here. Dividing by it would give infinity, which the limit would
    // turn into 300 BPM.
    EXPECT_EQ (f.sync.bpm, 120.0);
    EXPECT_EQ (f.sync.pulseCount, 40);
}

TEST (MIDIClockSync, StartRestartsThePulseIndexAndContinueKeepsIt)
{
    Follower f;
    std::vector<int> indices;
    int starts = 0, stops = 0;
    f.sync.onStart = [&] { ++starts; };
    f.sync.onStop = [&] { ++stops; };
    f.sync.onClock = [&] (int index) { indices.push_back (index); };

    f.pulses (3, 120.0); // a clock without Start starts the transport on its first pulse
    EXPECT_EQ (starts, 1);
    EXPECT_TRUE (f.sync.isRunning);

    f.send ({ 0xfc });
    EXPECT_EQ (stops, 1);
    EXPECT_FALSE (f.sync.isRunning);
    f.pulses (2, 120.0); // still counted while stopped, and no start
    EXPECT_EQ (starts, 1);

    // Continue calls onStart just as Start does; only the pulse index tells them apart.
    f.send ({ 0xfb });
    EXPECT_EQ (starts, 2);
    EXPECT_TRUE (f.sync.isRunning);
    f.pulses (2, 120.0);

    f.send ({ 0xfa });
    EXPECT_EQ (starts, 3);
    f.pulses (2, 120.0);

    // Three pulses give 0 to 2, two while stopped 3 and 4, two after Continue 5 and 6, and Start
    // goes back to 0.
    EXPECT_EQ (indices, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 0, 1 }));
    EXPECT_EQ (f.sync.pulseCount, 2);
}

TEST (MIDIClockSync, EveryOtherMessageIsIgnored)
{
    Follower f;
    int calls = 0;
    f.sync.onStart = [&] { ++calls; };
    f.sync.onStop = [&] { ++calls; };
    f.sync.onClock = [&] (int) { ++calls; };

    f.send ({ 0xf2, 0x10, 0x00 }); // Song Position Pointer
    f.send ({ 0x90, 60, 100 });
    f.send ({ 0xfe });
    f.send ({ 0xf9 });
    // The clock and Start codes stand in the data bytes here; only the status byte may decide.
    f.send ({ 0xb0, 0xf8, 0xfa });

    EXPECT_EQ (calls, 0);
    EXPECT_FALSE (f.sync.receivingClock);
    EXPECT_FALSE (f.sync.isRunning);
    EXPECT_EQ (f.sync.pulseCount, 0);
}

//==============================================================================
TEST (MIDIClockSync, FollowsAGeneratedClockOnARealInputThread)
{
    VirtualMidiService service;
    const auto inputID = service.addInput ("Clock In");
    MIDIClockSync sync;

    // Atomic because the callbacks count on the input thread while the test thread reads.
    std::atomic<int> starts { 0 }, stops { 0 }, pulses { 0 }, pulsesOnTestThread { 0 };
    const auto testThread = std::this_thread::get_id();
    sync.onStart = [&] { ++starts; };
    sync.onStop = [&] { ++stops; };
    sync.onClock = [&] (int)
    {
        ++pulses;
        if (std::this_thread::get_id() == testThread)
            ++pulsesOnTestThread;
    };

    auto port = service.openInput (inputID, &sync);
    ASSERT_NE (port, nullptr);
    port->start();

    using Segment = ClockGenerator::Segment;
    ClockGenerator generator (service, inputID);
    generator.setJitter (1.0, 7);
    // 48 + 24 + 10 = 82 pulses. Start, Continue and Start make three starts, and the last one
    // leaves a pulse count of 10.
    generator.play ({ Segment::message (0xfa), Segment::pulses (48, 300.0), Segment::message (0xfc),
                      Segment::gap (20.0), Segment::message (0xfb), Segment::pulses (24, 250.0),
                      Segment::message (0xfa), Segment::pulses (10, 250.0) });
    generator.waitUntilFinished();
    // The generator may finish before the last message is delivered, so both waits come before the
    // port stops and the counters are read.
    service.waitUntilDelivered (inputID);
    port->stop();

    EXPECT_EQ (generator.getPulses().size(), 82u);
    EXPECT_EQ (pulses, 82);
    EXPECT_EQ (pulsesOnTestThread, 0);
    EXPECT_EQ (starts, 3);
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (sync.pulseCount, 10);
    EXPECT_TRUE (sync.receivingClock);
    // Jitter and real thread timing leave no exact tempo to expect, so only the limits are
    // checked.
    EXPECT_GE (sync.bpm, 20.0);
    EXPECT_LE (sync.bpm, 300.0);
}
