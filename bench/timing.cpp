// pelmora-bench-timing: how late the engine's note-ons leave against their ideal grid
// times, played into virtual outputs by each timer driver in turn: the framework's
// 1 ms HighResolutionTimer and the engine's own timer that wakes at the next due time.
//
//   pelmora-bench-timing [--seconds N]   (default 20 per scenario and driver)
//
// Prints one "<scenario>.<driver>.<figure>: <number>" line per figure and, per scenario,
// "<scenario>.timer_floor.cpu_percent": the engine's timer ticking nothing, the share of
// the precise cpu_percent that is the machine's cost of waking 1000 times a second.
// Then "callback_p99_us: <number>", the time spent inside one callback with 16 voices.

#include "support/BenchArgs.h"

#include "engine/EngineTimer.h"
#include "engine/SequencerEngine.h"
#include "midi/VirtualMidiService.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace
{
    struct Scenario
    {
        const char* name;
        int voices;
        int division;
        float bpm;
        bool busyCore; // another thread keeps a core busy meanwhile
    };

    double processCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
             + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    double threadCpuMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    double percentile (std::vector<double> values, double p)
    {
        if (values.empty())
            return 0.0;
        std::sort (values.begin(), values.end());
        const auto index = (size_t) std::ceil (p / 100.0 * (double) values.size()) - 1;
        return values[std::min (index, values.size() - 1)];
    }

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

    void runScenario (const Scenario& s, SequencerEngine::TimerDriver driver, double seconds)
    {
        const auto* driverName = driver == SequencerEngine::TimerDriver::framework ? "framework" : "precise";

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
                v.midiDeviceName = ids[i];
                v.division = s.division;
            }
        }
        engine.setTempo (s.bpm);
        engine.setTimerDriver (driver);
        for (auto& id : ids)
            outputs.openDevice (id, id);

        CpuMeter cpu (s.busyCore);
        engine.start();
        double origin;
        {
            const juce::ScopedLock sl (engine.engineLock);
            origin = engine.startTimeMs;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0)));

        const auto stopTime = juce::Time::getMillisecondCounterHiRes();
        engine.stop();
        const auto engineCpuMs = cpu.stop();

        const auto d = SequencerEngine::stepDurationFor (s.division, s.bpm);
        std::vector<double> lateness;
        int missed = 0, doubled = 0;

        for (auto& id : ids)
        {
            std::map<juce::int64, int> seen;
            for (auto& sent : service.getSentMessages (id))
            {
                if (! sent.message.isNoteOn())
                    continue;
                const auto k = (juce::int64) std::floor ((sent.timeMs - origin) / d + 1.0e-9);
                lateness.push_back (sent.timeMs - (origin + (double) k * d));
                ++seen[k];
            }

            // Every grid position whose ideal time lies before the stop (with a margin
            // for the last one) must have fired exactly once.
            const auto lastK = (juce::int64) std::floor ((stopTime - 5.0 - origin) / d);
            for (juce::int64 k = 0; k <= lastK; ++k)
                if (seen.find (k) == seen.end())
                    ++missed;
            for (auto& [k, count] : seen)
                doubled += count > 1 ? count - 1 : 0;
        }

        const auto playingMs = stopTime - origin;

        std::printf ("%s.%s.onset_p50_ms: %.3f\n", s.name, driverName, percentile (lateness, 50.0));
        std::printf ("%s.%s.onset_p99_ms: %.3f\n", s.name, driverName, percentile (lateness, 99.0));
        std::printf ("%s.%s.onset_max_ms: %.3f\n", s.name, driverName, percentile (lateness, 100.0));
        std::printf ("%s.%s.missed_steps: %d\n", s.name, driverName, missed);
        std::printf ("%s.%s.doubled_steps: %d\n", s.name, driverName, doubled);
        std::printf ("%s.%s.cpu_percent: %.2f\n", s.name, driverName, 100.0 * engineCpuMs / playingMs);
        std::fflush (stdout);
    }

    /** The engine's timer with a tick that does nothing, under the scenario's load: what
        the 1000 wake-ups a second of the 1 ms cap cost on this machine by themselves.
        Every precise cpu_percent figure includes this floor.
    */
    void measureTimerFloor (const Scenario& s, double seconds)
    {
        EngineTimer timer ([] { return std::numeric_limits<double>::infinity(); });

        CpuMeter cpu (s.busyCore);
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        timer.start();
        std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0)));
        timer.stop();
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        const auto timerCpuMs = cpu.stop();

        std::printf ("%s.timer_floor.cpu_percent: %.2f\n", s.name, 100.0 * timerCpuMs / elapsedMs);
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
                v.midiDeviceID = service.addOutput ("Bench " + juce::String ((int) i + 1));
                v.midiDeviceName = v.midiDeviceID;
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

        std::printf ("callback_p99_us: %.1f\n", percentile (costs, 99.0));
        std::fflush (stdout);
    }
}

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 20.0);

    const Scenario scenarios[] = {
        { "dense", 16, 5, 300.0f, true },
        { "odd", 16, 5, 137.0f, true },
        { "default", 1, 3, 120.0f, false },
    };

    for (auto& s : scenarios)
    {
        for (auto driver : { SequencerEngine::TimerDriver::framework, SequencerEngine::TimerDriver::precise })
            runScenario (s, driver, seconds);
        measureTimerFloor (s, seconds);
    }

    measureCallbackCost (std::min (seconds, 10.0));

    return 0;
}
