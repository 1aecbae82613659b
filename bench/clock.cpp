// pelmora-bench-clock: how closely the engine follows a MIDI clock.
//
// A clock generator thread plays pulses into a virtual input; the follower and the
// engine run on that input's own thread and the engine's timer, as in the program.
// Prints "<figure>: <number>" lines:
//   pulse_to_note_*_us      a pulse's arrival on the input thread to each note-on it
//                           triggers leaving the output (16 voices, 300 BPM, offset 0)
//   offset_*_error_p99_ms   send time of each note-on against its due time
//                           (16 voices, 120 BPM, sync offset +20 and -10 ms)
//   flood_note_ons_per_s    note-ons a second while a clock floods the input (pushed
//                           at 10,000 pulses a second; flood_pulses_per_s is what the
//                           input thread delivered) to 16 voices at 1/32, beside the
//                           most that 300 BPM allows them (flood_limit_note_ons_per_s)
//                           and the pulses a second dropped as faster than that
//   estimate_error_bpm_*    |bpm - true tempo| after 4 beats of a steady clock with
//                           +-1 ms uniform jitter, worst of 20 runs (on the time seam,
//                           so the figure is the estimate's own, free of scheduling)
//   clock_out_interval_error_{p99,max}_ms_{120,300}
//                           the engine's own clock out on the internal clock, 4 voices
//                           playing as well, another core kept busy: each pulse's send
//                           time against its ideal time (the transport's origin plus
//                           n x 60000 / (24 x bpm)), at 120 and 300 BPM; the first
//                           pulse's error (the transport's start latency, the timer
//                           thread starting) is also printed on its own
//
// --seconds N: total time of the three clock-following runs (default 9); the two
// clock-out runs take a third of it each, and at least 8 s.

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/ClockGenerator.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
    double hiRes()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** Stamps every pulse as it arrives on the input thread, then hands it to the follower. */
    /** Gives the engine `voices` voices, all on the output "Bench Synth" (`synthID`),
        voice i on channel i + 1, at `division`. */
    void playOnOneSynth (SequencerEngine& engine, int voices, const juce::String& synthID, int division)
    {
        while ((int) engine.voices.size() < voices)
            engine.addVoice();

        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            auto& v = engine.voices[i];
            v.midiDeviceID = synthID;
            v.midiDeviceName = "Bench Synth";
            v.midiChannel = (int) i + 1;
            v.division = division;
        }
    }

    struct ArrivalRecorder : public juce::MidiInputCallback
    {
        struct Arrival
        {
            double timeMs;
            double bpm; // the follower's estimate the engine used for this pulse
        };

        explicit ArrivalRecorder (MIDIClockSync& s) : sync (s) { arrivals.reserve (1 << 16); }

        void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
        {
            const auto isPulse = message.getRawDataSize() > 0 && message.getRawData()[0] == 0xf8;
            const auto t = hiRes();
            sync.handleIncomingMidiMessage (source, message);
            if (isPulse && arrivals.size() < arrivals.capacity())
                arrivals.push_back ({ t, sync.bpm.load() });
        }

        MIDIClockSync& sync;
        std::vector<Arrival> arrivals; // written on the input thread, read after it has finished
    };

    struct ClockRun
    {
        std::vector<ArrivalRecorder::Arrival> arrivals;
        std::vector<double> noteOnTimes;
        juce::uint64 droppedPulses = 0;
    };

    /** 16 voices at 1/32 following a clock of `bpm` for `seconds`, sync offset `offsetMs`. */
    ClockRun runClock (double bpm, float offsetMs, double seconds)
    {
        VirtualMidiService service;
        const auto outputID = service.addOutput ("Bench Synth");
        const auto inputID = service.addInput ("Bench Clock");

        MIDIOutputManager outputs (service);
        SequencerEngine engine (outputs);
        MIDIClockSync sync;
        ArrivalRecorder recorder (sync);

        playOnOneSynth (engine, SequencerEngine::maxVoices, outputID, 5);

        outputs.openDevice (outputID, "Bench Synth");
        engine.setSyncOffsetMs (offsetMs);
        engine.clockSync = &sync;
        engine.setClockSource (SequencerEngine::ClockSource::MidiClock);

        // As the main component wires them.
        sync.onStart = [&engine]
        {
            engine.start();
            const juce::ScopedLock sl (engine.engineLock);
            for (auto& v : engine.voices)
                v.currentStep = 0;
        };
        sync.onStop = [&engine] { engine.stop(); };
        sync.onClock = [&engine] (int pulse) { engine.processClockPulse (pulse); };

        auto port = service.openInput (inputID, &recorder);
        port->start();

        using Segment = ClockGenerator::Segment;
        ClockGenerator generator (service, inputID);
        generator.play ({ Segment::message (0xfa),
                          Segment::pulses ((int) (seconds * bpm * 24.0 / 60.0), bpm),
                          Segment::gap (60.0), // lets the last queued events go out
                          Segment::message (0xfc) });
        generator.waitUntilFinished();
        service.waitUntilDelivered (inputID);
        port->stop();

        sync.onStart = nullptr;
        sync.onStop = nullptr;
        sync.onClock = nullptr;
        engine.stop();

        ClockRun run;
        run.droppedPulses = engine.droppedClockPulses.load();
        run.arrivals = recorder.arrivals;
        for (auto& sent : service.getSentMessages (outputID))
            if (sent.message.isNoteOn())
                run.noteOnTimes.push_back (sent.timeMs);
        return run;
    }

    /** What the engine adds to a pulse's time for its due time, at the estimate it used. */
    double remainingOffset (float offsetMs, double bpm)
    {
        auto offset = (double) offsetMs;
        if (offset < 0.0)
        {
            const auto pulseMs = 60000.0 / ((double) (float) bpm * 24.0);
            offset = std::max (0.0, offset + std::ceil (-offset / pulseMs) * pulseMs);
        }
        return offset;
    }

    /** For each note-on: its time minus that of the latest pulse due at or before it. */
    std::vector<double> lateness (const ClockRun& run, float offsetMs)
    {
        std::vector<double> result;
        size_t a = 0;

        for (auto t : run.noteOnTimes)
        {
            while (a + 1 < run.arrivals.size()
                   && run.arrivals[a + 1].timeMs + remainingOffset (offsetMs, run.arrivals[a + 1].bpm) <= t)
                ++a;

            if (a < run.arrivals.size())
                result.push_back (t - (run.arrivals[a].timeMs + remainingOffset (offsetMs, run.arrivals[a].bpm)));
        }

        return result;
    }

    /** |send time - ideal time| of every clock-out pulse of a run at `bpm`. */
    std::vector<double> clockOutErrors (float bpm, double seconds)
    {
        VirtualMidiService service;
        const auto drumsID = service.addOutput ("Bench Drums");
        const auto synthID = service.addOutput ("Bench Synth");

        MIDIOutputManager outputs (service);
        SequencerEngine engine (outputs);

        playOnOneSynth (engine, 4, synthID, 4);
        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.clockOutput.setDestinations ({ juce::MidiDeviceInfo ("Bench Drums", drumsID) });
        }
        engine.setTempo (bpm);

        std::atomic<bool> spinning { true };
        std::thread busy ([&spinning]
                          {
                              volatile double x = 1.0;
                              while (spinning)
                                  x = x * 1.0000001 + 1.0e-9;
                          });

        engine.start();
        std::this_thread::sleep_for (std::chrono::milliseconds ((juce::int64) (seconds * 1000.0)));
        double origin = 0.0;
        {
            const juce::ScopedLock sl (engine.engineLock);
            origin = engine.internalClock.originMs;
        }
        engine.stop();
        spinning = false;
        busy.join();

        const auto period = 60000.0 / ((double) bpm * 24.0);
        std::vector<double> errors;
        int n = 0;
        for (auto& sent : service.getSentMessages (drumsID))
            if (sent.message.getRawDataSize() == 1 && sent.message.getRawData()[0] == 0xf8)
                errors.push_back (std::abs (sent.timeMs - (origin + (double) n++ * period)));
        return errors;
    }

    /** Worst |bpm - tempo| of 20 runs of 96 pulses with +-1 ms uniform jitter, on a virtual clock. */
    double estimateError (double tempo)
    {
        double worst = 0.0;

        for (juce::uint32 seed = 1; seed <= 20; ++seed)
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<double> jitter (-1.0, 1.0);
            double now = 0.0;

            MIDIClockSync sync;
            sync.setTimeSource ([&now] { return now; });
            sync.reset();

            const auto pulseMs = 60000.0 / (tempo * 24.0);
            const juce::uint8 pulse = 0xf8;

            for (int i = 0; i < 96; ++i)
            {
                now = 10000.0 + i * pulseMs + jitter (random);
                sync.handleIncomingMidiMessage (nullptr, juce::MidiMessage (&pulse, 1));
            }

            worst = std::max (worst, std::abs (sync.bpm.load() - tempo));
        }

        return worst;
    }
}

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 9.0) / 3.0;

    {
        const auto run = runClock (300.0, 0.0f, seconds);
        std::vector<double> us;
        for (auto late : lateness (run, 0.0f))
            us.push_back (late * 1000.0);

        std::printf ("pulse_to_note_p50_us: %.1f\n", percentile (us, 0.50));
        std::printf ("pulse_to_note_p99_us: %.1f\n", percentile (us, 0.99));
        std::printf ("pulse_to_note_max_us: %.1f\n", percentile (us, 1.0));
        std::fflush (stdout);
    }

    for (auto offset : { 20.0f, -10.0f })
    {
        const auto run = runClock (120.0, offset, seconds);
        std::printf ("offset_%s_error_p99_ms: %.3f\n", offset > 0 ? "plus20" : "minus10",
                     percentile (lateness (run, offset), 0.99));
        std::fflush (stdout);
    }

    {
        // 10,000 pulses a second: a tempo of 25,000 BPM.
        const auto floodSeconds = juce::jmax (1.0, seconds / 3.0);
        const auto run = runClock (60000.0 / (24.0 * 0.1), 0.0f, floodSeconds);
        const auto stepsPerSecond = 1000.0 / (SequencerEngine::pulsesPerStepFor (5) * 60000.0 / (SequencerEngine::maxClockBpm * 24.0));
        // Over the time the pulses really took to arrive, which a slow input thread stretches.
        const auto span = run.arrivals.size() > 1 ? (run.arrivals.back().timeMs - run.arrivals.front().timeMs) / 1000.0 : floodSeconds;
        std::printf ("flood_pulses_per_s: %.0f\n", (double) run.arrivals.size() / span);
        std::printf ("flood_note_ons_per_s: %.0f\n", (double) run.noteOnTimes.size() / span);
        std::printf ("flood_limit_note_ons_per_s: %.0f\n", SequencerEngine::maxVoices * stepsPerSecond);
        std::printf ("flood_dropped_pulses_per_s: %.0f\n", (double) run.droppedPulses / span);
        std::fflush (stdout);
    }

    for (auto tempo : { 60, 120, 200, 300 })
        std::printf ("estimate_error_bpm_%d: %.3f\n", tempo, estimateError ((double) tempo));

    for (auto tempo : { 120, 300 })
    {
        const auto errors = clockOutErrors ((float) tempo, juce::jmax (8.0, seconds));
        std::printf ("clock_out_interval_error_p99_ms_%d: %.4f\n", tempo, percentile (errors, 0.99));
        std::printf ("clock_out_interval_error_max_ms_%d: %.4f\n", tempo, percentile (errors, 1.0));
        std::printf ("clock_out_first_pulse_error_ms_%d: %.4f\n", tempo, errors.empty() ? 0.0 : errors.front());
        std::printf ("clock_out_pulses_%d: %zu\n", tempo, errors.size());
        std::fflush (stdout);
    }

    return 0;
}
