// A clock far faster than any tempo the program follows (a faulty or hostile sender
// flooding the input with pulses): no voice steps faster than its division allows at
// 300 BPM, the pulses that would make one do so are counted, and a real clock at
// 300 BPM, jitter and all, loses nothing to that limit.

#include "ClockRig.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
constexpr double pulseMsAt300 = 60000.0 / (300.0 * 24.0);

/** 16 voices routed to the synth, voice i on channel i + 1 at division i % 6, every
    step sounding, so each step is one note-on.
*/
void sixteenVoices (ClockRig& rig)
{
    while (rig.engine.voices.size() < (size_t) SequencerEngine::maxVoices)
        rig.addRoutedVoice();

    const juce::ScopedLock sl (rig.engine.engineLock);
    for (size_t i = 0; i < rig.engine.voices.size(); ++i)
    {
        auto& v = rig.engine.voices[i];
        v.division = (int) i % 6;
        v.gateProbability = 1.0f;
        std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
    }
}

/** The shortest time at 300 BPM between two steps of voice i of sixteenVoices. */
double stepMsAt300 (size_t voice)
{
    return SequencerEngine::pulsesPerStepFor ((int) voice % 6) * pulseMsAt300;
}
} // namespace

TEST (ClockFlood, TenThousandPulsesASecondStepNoVoiceFasterThanItsDivisionAt300)
{
    // A flood of pulses; and one with a Start before every pulse, each restarting the
    // grid (which at a real tempo lets a step come sooner than its division).
    for (const auto startEachPulse : { false, true })
    {
        SCOPED_TRACE (startEachPulse ? "a Start before every pulse" : "pulses");
        ClockRig rig;
        sixteenVoices (rig);
        rig.send (0xfa);

        const auto from = rig.clock.now();
        for (int n = 0; n < 10000; ++n) // a pulse every 0.1 ms, the timer every 1 ms
        {
            rig.clock.set (from + 0.1 * n);
            if (startEachPulse)
                rig.send (0xfa);
            rig.send (0xf8);
            if (n % 10 == 0)
                rig.engine.hiResTimerCallback();
        }
        const auto flooded = rig.engine.droppedClockPulses.load();

        size_t total = 0;
        for (size_t i = 0; i < 16; ++i)
        {
            SCOPED_TRACE ("voice " + std::to_string (i));
            const auto step = stepMsAt300 (i);
            const auto ons = rig.noteOns ((int) i + 1);
            total += ons.size();

            // At the pace of 300 BPM, not slower: the clock still plays, as fast as
            // allowed. A step may come the tolerance early against that pace, never more.
            const auto tolerance = SequencerEngine::clockPaceToleranceMs;
            EXPECT_LE ((double) ons.size(), std::floor ((1000.0 + tolerance) / step) + 1.0);
            EXPECT_GE ((double) ons.size(), std::floor (1000.0 / step));
            for (size_t k = 1; k < ons.size(); ++k)
                EXPECT_GE (ons[k].timeMs - ons[k - 1].timeMs, step - tolerance - 1.0e-9) << k;
        }
        std::printf ("flood: %zu note-ons in a second from 10000 pulses, %llu pulses dropped\n",
                     total,
                     (unsigned long long) flooded);
        EXPECT_GT (flooded, 9000u) << "the dropped pulses are counted";

        // The flood ends and a clock at 120 BPM comes. Once the slowest voice's pace has
        // passed (a step of 1/1 at 300 BPM, 800 ms), nothing is held back, and the voice
        // at 1/8 steps on every 12th pulse of the grid again.
        rig.bpm = 120.0;
        rig.nextPulseAt = rig.nextTickAt = rig.clock.now() + 1.0;
        rig.runPulses (48);
        const auto settled = rig.engine.droppedClockPulses.load();
        const auto before = rig.noteOns (4).size();
        rig.runPulses (96);
        EXPECT_EQ (rig.engine.droppedClockPulses.load(), settled) << "nothing dropped at 120 BPM";
        const auto ons = rig.noteOns (4);
        ASSERT_EQ (ons.size(), before + 8);
        for (size_t k = before + 1; k < ons.size(); ++k)
            EXPECT_NEAR (ons[k].timeMs - ons[k - 1].timeMs, 12.0 * rig.pulseMs(), 1.0e-6) << k;

        rig.engine.stop();
        EXPECT_TRUE (rig.hanging().empty());
    }
}

TEST (ClockFlood, AClockAt300BpmLosesNoStepEvenWithJitter)
{
    // Steady, and each pulse off by up to 2 ms either way (late by 2, then early by 2:
    // within the tolerance of half a pulse).
    for (const auto jitterMs : { 0.0, 2.0 })
    {
        SCOPED_TRACE ("jitter " + std::to_string (jitterMs));
        ClockRig rig;
        sixteenVoices (rig);
        rig.send (0xfa);

        std::mt19937 random (7);
        std::uniform_real_distribution<double> jitter (-jitterMs, jitterMs);
        const auto from = rig.clock.now() + 1.0;
        constexpr int pulses = 960; // 8 s

        std::vector<double> pulseTimes;
        for (int n = 0; n < pulses; ++n)
        {
            pulseTimes.push_back (from + n * pulseMsAt300 + (jitterMs > 0.0 ? jitter (random) : 0.0));
            rig.clock.set (pulseTimes.back());
            rig.send (0xf8);
            rig.engine.hiResTimerCallback();
        }

        EXPECT_EQ (rig.engine.droppedClockPulses.load(), 0u);

        // Every voice stepped on exactly its grid pulses: 0, h, 2h, ...
        for (size_t i = 0; i < 16; ++i)
        {
            const auto h = SequencerEngine::pulsesPerStepFor ((int) i % 6);
            const auto ons = rig.noteOns ((int) i + 1);
            ASSERT_EQ (ons.size(), (size_t) ((pulses + h - 1) / h)) << "voice " << i;
            for (size_t k = 0; k < ons.size(); ++k)
                EXPECT_EQ (ons[k].timeMs, pulseTimes[k * (size_t) h]) << "voice " << i << ", step " << k;
        }

        rig.engine.stop();
        EXPECT_TRUE (rig.hanging().empty());
    }
}
