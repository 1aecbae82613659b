// pelmora-bench-timing: how late the engine's note-ons leave against their ideal grid
// times, played into virtual outputs by each timer driver in turn: the framework's
// 1 ms HighResolutionTimer and the engine's own timer that wakes at the next due time.
//
//   pelmora-bench-timing [--seconds N] [--spin-ms MS]
//       (default 20 s per scenario and driver; the precise timer's spin before each
//       due moment, default EngineTimer::defaultSpinMs)
//
// Prints one "<scenario>.<driver>.<figure>: <number>" line per figure (lateness, missed
// and doubled steps, CPU, wakes and due moments per second) and, per scenario,
// "<scenario>.timer_floor.*": the engine's timer waking at the scenario's due moments
// with nothing to do, the share of the precise cpu_percent that is the machine's cost
// of waking up. The drivers and the floor run in interleaved slices. Then
// "edit_to_effect_p99_ms" (a tempo change that brings a step sooner, to its note-on) and
// "callback_p99_us", the time spent inside one callback with 16 voices.

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include "engine/EngineTimer.h"
#include "engine/SequencerEngine.h"
#include "midi/VirtualMidiService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace
{
    double spinMs = EngineTimer::defaultSpinMs;

    struct Scenario
    {
        const char* name;
        int voices;
        int division;
        float bpm;
        bool busyCore; // another thread keeps a core busy meanwhile
    };

    /** Measures the CPU time the process uses from construction until stop(), while
        (for a scenario that asks for it) another thread keeps a core busy; the busy
        thread's own time is taken off, so what remains is the engine's.
    */
    class CpuMeter
    {
    public:
        explicit CpuMeter (bool keepCoreBusy)
        {
            if (keepCoreBusy)
                busy = std::thread ([this]
                {
                    volatile double x = 1.0;
                    while (spinning)
                        x = x * 1.0000001 + 1.0e-9;
                    busyCpuMs = threadCpuMs();
                });

            startCpuMs = processCpuMs();
        }

        ~CpuMeter() { stop(); }

        /** Ends the measurement; returns the process's CPU ms less the busy thread's. */
        double stop()
        {
            if (! spinning)
                return resultMs;

            const auto endCpuMs = processCpuMs();
            spinning = false;
            if (busy.joinable())
                busy.join();
            resultMs = (endCpuMs - startCpuMs) - busyCpuMs;
            return resultMs;
        }

    private:
        std::atomic<bool> spinning { true };
        double startCpuMs = 0.0, busyCpuMs = 0.0, resultMs = 0.0;
        std::thread busy;
    };

    /** What one driver gathered over the slices of a scenario. */
    struct Figures
    {
        std::vector<double> lateness;
        std::map<juce::int64, double> firstNoteLateness; // per grid moment of a slice, earliest note
        std::vector<double> firstLateness;
        int missed = 0, doubled = 0;
        double cpuMs = 0.0, playingMs = 0.0;
        juce::uint64 wakes = 0;
        juce::int64 dueMoments = 0;
    };

    /** Plays the scenario for one slice on one driver, with an edit every 0.5 s (a
        velocity change, as the voice row makes it), and adds what it measured.
    */
    void runSlice (const Scenario& s, SequencerEngine::TimerDriver driver, double seconds, Figures& f)
    {
        VirtualMidiService service;
        juce::StringArray ids;
        for (int i = 0; i < s.voices; ++i)
            ids.add (service.addOutput ("Bench " + juce::String (i + 1)));

        MIDIOutputManager outputs (service);
        SequencerEngine engine (outputs);

        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.rng.seed (1);
            while ((int) engine.voices.size() < s.voices)
                engine.addVoice();
            for (int i = 0; i < s.voices; ++i)
            {
                auto& v = engine.voices[(size_t) i];
                v.midiDeviceID = ids[i];
                v.midiDeviceName = "Bench " + juce::String (i + 1); // as listed: a device is known by name too
                v.division = s.division;
            }
        }
        engine.setTempo (s.bpm);
        engine.setTimerDriver (driver);
        engine.setTimerSpinMs (spinMs);
        for (auto& id : ids)
            outputs.openDevice (id, id);

        CpuMeter cpu (s.busyCore);
        const auto callbacksBefore = engine.callbackCount.load();
        engine.start();
        double origin;
        {
            const juce::ScopedLock sl (engine.engineLock);
            origin = engine.internalClock.originMs;
        }

        const auto end = origin + seconds * 1000.0;
        for (int edit = 0; juce::Time::getMillisecondCounterHiRes() < end; ++edit)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds ((int) juce::jmin (500.0, juce::jmax (1.0, end - juce::Time::getMillisecondCounterHiRes()))));
            engine.editVoice (edit % s.voices, [edit] (Voice& v) { v.velocity = 90 + edit % 20; });
        }

        const auto stopTime = juce::Time::getMillisecondCounterHiRes();
        engine.stop();
        const auto engineCpuMs = cpu.stop();

        const auto d = SequencerEngine::stepDurationFor (s.division, s.bpm);
        std::set<juce::int64> moments;

        for (auto& id : ids)
        {
            std::map<juce::int64, int> seen;
            for (auto& sent : service.getSentMessages (id))
            {
                if (! sent.message.isNoteOn())
                    continue;
                const auto k = (juce::int64) std::floor ((sent.timeMs - origin) / d + 1.0e-9);
                const auto late = sent.timeMs - (origin + (double) k * d);
                f.lateness.push_back (late);
                auto [it, inserted] = f.firstNoteLateness.emplace (k, late);
                if (! inserted)
                    it->second = juce::jmin (it->second, late);
                ++seen[k];
            }

            // Every grid position whose ideal time lies before the stop (with a margin
            // for the last one) must have fired exactly once.
            const auto lastK = (juce::int64) std::floor ((stopTime - 5.0 - origin) / d);
            for (juce::int64 k = 0; k <= lastK; ++k)
            {
                moments.insert (k);
                if (seen.find (k) == seen.end())
                    ++f.missed;
            }
            for (auto& [k, count] : seen)
                f.doubled += count > 1 ? count - 1 : 0;
        }

        for (auto& [k, late] : f.firstNoteLateness)
            f.firstLateness.push_back (late);
        f.firstNoteLateness.clear();

        f.cpuMs += engineCpuMs;
        f.playingMs += stopTime - origin;
        f.wakes += engine.callbackCount.load() - callbacksBefore;
        f.dueMoments += (juce::int64) moments.size();
    }

    /** The engine's timer under the scenario's load with a tick that does nothing but
        report the scenario's next grid moment: what the wake-ups alone cost this
        machine. Every precise cpu_percent figure includes this floor.
    */
    void runFloorSlice (const Scenario& s, double seconds, Figures& f)
    {
        const auto d = SequencerEngine::stepDurationFor (s.division, s.bpm);
        const auto origin = juce::Time::getMillisecondCounterHiRes();
        EngineTimer timer ([origin, d]
                           {
                               const auto now = juce::Time::getMillisecondCounterHiRes();
                               return origin + (std::floor ((now - origin) / d) + 1.0) * d - now;
                           });
        timer.setSpinMs (spinMs);

        CpuMeter cpu (s.busyCore);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        timer.start();
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0)));
        timer.stop();
        f.playingMs += juce::Time::getMillisecondCounterHiRes() - startMs;
        f.cpuMs += cpu.stop();
        f.wakes += timer.getTickCount();
    }

    void print (const Scenario& s, const char* driverName, const Figures& f)
    {
        const auto seconds = f.playingMs / 1000.0;
        std::printf ("%s.%s.onset_p50_ms: %.3f\n", s.name, driverName, percentile (f.lateness, 0.5));
        std::printf ("%s.%s.onset_p99_ms: %.3f\n", s.name, driverName, percentile (f.lateness, 0.99));
        std::printf ("%s.%s.onset_max_ms: %.3f\n", s.name, driverName, percentile (f.lateness, 1.0));
        std::printf ("%s.%s.first_note_p50_ms: %.3f\n", s.name, driverName, percentile (f.firstLateness, 0.5));
        std::printf ("%s.%s.first_note_p90_ms: %.3f\n", s.name, driverName, percentile (f.firstLateness, 0.9));
        std::printf ("%s.%s.first_note_p99_ms: %.3f\n", s.name, driverName, percentile (f.firstLateness, 0.99));
        std::printf ("%s.%s.missed_steps: %d\n", s.name, driverName, f.missed);
        std::printf ("%s.%s.doubled_steps: %d\n", s.name, driverName, f.doubled);
        std::printf ("%s.%s.cpu_percent: %.2f\n", s.name, driverName, 100.0 * f.cpuMs / f.playingMs);
        std::printf ("%s.%s.wakes_per_second: %.1f\n", s.name, driverName, (double) f.wakes / seconds);
        std::printf ("%s.%s.due_moments_per_second: %.1f\n", s.name, driverName, (double) f.dueMoments / seconds);
        std::fflush (stdout);
    }

    /** A tempo change that brings the next step sooner, to that step's note-on: one
        voice at 1/1 and 20 BPM (a step every 12 s) is sped up to 300 BPM at a random
        moment, and its next note-on is measured against its moment on the new grid.
        Then back to 20 BPM, and again.
    */
    void measureEditToEffect (double seconds)
    {
        VirtualMidiService service;
        const auto out = service.addOutput ("Bench");
        MIDIOutputManager outputs (service);
        SequencerEngine engine (outputs);
        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.voices[0].midiDeviceID = out;
            engine.voices[0].division = 0;
        }
        outputs.openDevice (out, out);
        engine.setTempo (20.0f);
        engine.start();

        std::vector<double> delays;
        juce::Random random (7);
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            std::this_thread::sleep_for (std::chrono::microseconds (20000 + random.nextInt (30000)));
            const auto sentBefore = service.getSentMessages (out).size();
            double startMs;
            {
                const juce::ScopedLock sl (engine.engineLock);
                startMs = engine.internalClock.originMs;
            }
            const auto editMs = juce::Time::getMillisecondCounterHiRes();
            engine.setTempo (300.0f);

            // 1/1 at 300 BPM: 800 ms a step on the grid from the start.
            const auto d = SequencerEngine::stepDurationFor (0, 300.0f);
            const auto ideal = startMs + (std::floor ((editMs - startMs) / d) + 1.0) * d;

            double noteMs = -1.0;
            while (noteMs < 0.0 && juce::Time::getMillisecondCounterHiRes() < ideal + 100.0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
                const auto sent = service.getSentMessages (out);
                for (size_t i = sentBefore; i < sent.size(); ++i)
                    if (sent[i].message.isNoteOn())
                    {
                        noteMs = sent[i].timeMs;
                        break;
                    }
            }

            if (noteMs >= 0.0)
                delays.push_back (noteMs - juce::jmax (editMs, ideal));
            engine.setTempo (20.0f);
        }

        engine.stop();
        std::printf ("edit_to_effect_p99_ms: %.3f\n", percentile (delays, 0.99));
        std::printf ("edit_to_effect_max_ms: %.3f\n", percentile (delays, 1.0));
        std::fflush (stdout);
    }

    /** Times single callbacks of a 16-voice engine at 1/32 and 300 BPM, called about
        every millisecond on this thread with the real clock.
    */
    void measureCallbackCost (double seconds)
    {
        VirtualMidiService service;
        MIDIOutputManager outputs (service);
        SequencerEngine engine (outputs);
        engine.setTimerEnabled (false);

        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.rng.seed (1);
            while ((int) engine.voices.size() < 16)
                engine.addVoice();
            for (size_t i = 0; i < 16; ++i)
            {
                auto& v = engine.voices[i];
                v.midiDeviceName = "Bench " + juce::String ((int) i + 1);
                v.midiDeviceID = service.addOutput (v.midiDeviceName);
                v.division = 5;
            }
        }
        outputs.refreshDeviceList();
        engine.setTempo (300.0f);
        engine.start();

        std::vector<double> costs;
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto before = std::chrono::steady_clock::now();
            engine.hiResTimerCallback();
            const auto after = std::chrono::steady_clock::now();
            costs.push_back (std::chrono::duration<double, std::micro> (after - before).count());
            std::this_thread::sleep_for (std::chrono::microseconds (900));
        }
        engine.stop();

        std::printf ("callback_p99_us: %.1f\n", percentile (costs, 0.99));
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 20.0);

    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--spin-ms") == 0)
            spinMs = std::atof (argv[i + 1]);

    const Scenario scenarios[] = {
        { "dense", 16, 5, 300.0f, true },
        { "odd", 16, 5, 137.0f, true },
        { "default", 1, 3, 120.0f, false },
    };

    // The drivers and the floor take turns in short slices, so each sees the same
    // stretches of the machine's load.
    constexpr int rounds = 4;
    for (auto& s : scenarios)
    {
        Figures framework, precise, floor;
        for (int round = 0; round < rounds; ++round)
        {
            runSlice (s, SequencerEngine::TimerDriver::framework, seconds / rounds, framework);
            runSlice (s, SequencerEngine::TimerDriver::precise, seconds / rounds, precise);
            runFloorSlice (s, seconds / rounds, floor);
        }
        print (s, "framework", framework);
        print (s, "precise", precise);
        std::printf ("%s.timer_floor.cpu_percent: %.2f\n", s.name, 100.0 * floor.cpuMs / floor.playingMs);
        std::printf ("%s.timer_floor.wakes_per_second: %.1f\n", s.name, (double) floor.wakes * 1000.0 / floor.playingMs);
        std::fflush (stdout);
    }

    measureEditToEffect (std::min (seconds, 10.0));
    measureCallbackCost (std::min (seconds, 10.0));

    return 0;
}
