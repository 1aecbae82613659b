// pelmora-bench-plugin-idle: what one instance of the built plugin costs a host while
// nothing happens: loaded from its bundle (LV2 or VST3) through the framework's hosting,
// as the tests' own host loads it, prepared at 48 kHz, the transport stopped, no editor,
// and a 256-sample block processed every 5.3 ms, as a host's audio thread does. After a
// second to settle, over N seconds:
//   plugin.idle_process_cpu_percent.<format>         the whole process's CPU (getrusage),
//                                                    in percent of one core, less the
//                                                    host's own LV2 worker (below)
//   plugin.idle_audio_thread_cpu_percent.<format>    the part of it spent on the thread
//                                                    that processes the blocks (the
//                                                    host's loop and its sleeps included)
//   plugin.idle_blocks_percent.<format>              the time inside processBlock, in
//                                                    percent of the time that passed
//   plugin.idle_message_thread_cpu_percent.<format>  the plugin's message thread
//   plugin.idle_message_thread_wakeups_per_second.<format>
//                                                    how often that thread was woken
//                                                    (its voluntary context switches)
//   plugin.idle_plugin_threads_wakeups_per_second.<format>
//                                                    the same for every thread the
//                                                    plugin started (its timer's too)
//   plugin.idle_other_plugin_threads_cpu_percent.<format>
//                                                    the plugin's threads but its message
//                                                    thread (its timer thread)
//   plugin.idle_notes.<format>                       note-ons sent while stopped
//   plugin.idle_host_worker_cpu_percent.lv2          the framework's LV2 host's worker
//                                                    thread, which polls every 1 ms
//   plugin.idle_host_floor_cpu_percent               the same host loop around a processor
//                                                    that does nothing, made in the
//                                                    process (no bundle, no plugin thread):
//                                                    what the host's own blocks and sleeps
//                                                    cost, which no plugin can go below
//   plugin.idle_above_host_floor_cpu_percent.<format>
//                                                    the process's figure less that floor:
//                                                    what the plugin adds to its host
// Each runs in a process of its own, so one instance is all there is.
// Usage: pelmora-bench-plugin-idle [--seconds N] (default 5) [--format LV2|VST3|floor]
// Run it on a core nothing else uses: taskset -c 3 pelmora-bench-plugin-idle

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltPlugin.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

struct StoppedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (false);
        info.setBpm (120.0);
        info.setTimeInSamples (0);
        info.setPpqPosition (0.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});
        return info;
    }
};

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::String error;
    return builtplugin::load (juce::File (PELMORA_PLUGIN_DIR), formatName, sampleRate, blockSize, error);
}

/** The threads of this process by id, with their names. */
std::map<int, std::string> threads()
{
    std::map<int, std::string> result;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
    {
        const auto tid = entry.getFile().getFileName().getIntValue();
        result[tid] = entry.getFile().getChildFile ("comm").loadFileAsString().trim().toStdString();
    }
    return result;
}

/** What a thread of this process has used so far. */
struct ThreadUse
{
    double cpuMs = 0.0;
    long switches = 0; // voluntary: each sleep is a wake-up afterwards (being preempted is not)
};

ThreadUse useOf (int tid)
{
    ThreadUse use;

    // The CPU clock of another thread of the same process, as glibc makes it for a thread id.
    const auto clock = (clockid_t) ((~(unsigned) tid << 3) | 4u /* per thread */ | 2u /* scheduler's run time */);
    timespec ts {};
    if (clock_gettime (clock, &ts) == 0)
        use.cpuMs = (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;

    std::ifstream status ("/proc/self/task/" + std::to_string (tid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            use.switches += std::atol (line.substr (line.find (':') + 1).c_str());

    return use;
}

/** The floor: a processor that does nothing, in the host's own process. */
struct EmptyProcessor : juce::AudioProcessor
{
    EmptyProcessor() : juce::AudioProcessor (BusesProperties()) {}
    const juce::String getName() const override { return "empty"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

int runOne (const juce::String& formatName, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto before = threads();
    const auto floor = formatName == "floor";
    std::unique_ptr<juce::AudioProcessor> plugin;
    if (floor)
        plugin = std::make_unique<EmptyProcessor>();
    else
        plugin = load (formatName);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "pelmora-bench-plugin-idle: the %s bundle could not be loaded from %s\n", formatName.toRawUTF8(), PELMORA_PLUGIN_DIR);
        return 1;
    }

    StoppedPlayHead playHead;
    plugin->setPlayHead (&playHead);
    plugin->enableAllBuses();
    plugin->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> audio (juce::jmax (1, plugin->getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    const auto blockDuration = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    auto due = Clock::now();
    long notes = 0;
    Clock::duration inBlocks {};

    const auto playFor = [&] (double s)
    {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (s));
        while (due < end)
        {
            audio.clear();
            midi.clear();
            const auto blockStart = Clock::now();
            plugin->processBlock (audio, midi);
            inBlocks += Clock::now() - blockStart;
            for (const auto m : midi)
                notes += m.getMessage().isNoteOn() ? 1 : 0;

            due += blockDuration;
            std::this_thread::sleep_until (due);
        }
    };

    playFor (1.0);

    // The threads the load started, in the order they were made. For an LV2 the first
    // is the framework's host's own worker, made before the plugin is instantiated; it
    // looks for work every millisecond (a real host's worker waits on a semaphore), so
    // it is left out of the plugin's figures and shown apart. The plugin's message
    // thread is the first of the plugin's that is not its timer thread: its name, too
    // long for the system, never reaches it.
    std::set<int> pluginThreads;
    int messageThread = 0, hostWorker = 0;
    for (const auto& [tid, name] : threads())
    {
        if (before.count (tid) != 0)
            continue;
        if (formatName == "LV2" && hostWorker == 0)
        {
            hostWorker = tid;
            continue;
        }
        pluginThreads.insert (tid);
        if (messageThread == 0 && name != "JUCE Timer")
            messageThread = tid;
    }

    std::map<int, ThreadUse> atStart;
    for (auto tid : pluginThreads)
        atStart[tid] = useOf (tid);
    const auto workerAtStart = hostWorker != 0 ? useOf (hostWorker).cpuMs : 0.0;
    const auto processAtStart = processCpuMs();
    const auto audioAtStart = threadCpuMs();
    const auto wallAtStart = Clock::now();
    notes = 0;
    inBlocks = {};

    playFor (seconds);

    const auto wall = std::chrono::duration<double> (Clock::now() - wallAtStart).count();
    const auto workerMs = hostWorker != 0 ? useOf (hostWorker).cpuMs - workerAtStart : 0.0;
    const auto processMs = processCpuMs() - processAtStart - workerMs;
    const auto audioMs = threadCpuMs() - audioAtStart;
    long pluginSwitches = 0;
    double othersMs = 0.0;
    ThreadUse message;
    for (auto tid : pluginThreads)
    {
        const auto now = useOf (tid);
        pluginSwitches += now.switches - atStart[tid].switches;
        if (tid == messageThread)
            message = { now.cpuMs - atStart[tid].cpuMs, now.switches - atStart[tid].switches };
        else
            othersMs += now.cpuMs - atStart[tid].cpuMs;
    }

    if (floor)
    {
        std::printf ("plugin.idle_host_floor_cpu_percent: %.3f\n", 100.0 * processMs / 1000.0 / wall);
        std::fflush (stdout);
        return 0;
    }

    const auto name = formatName.toLowerCase();
    std::printf ("plugin.idle_process_cpu_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * processMs / 1000.0 / wall);
    std::printf ("plugin.idle_audio_thread_cpu_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * audioMs / 1000.0 / wall);
    std::printf ("plugin.idle_blocks_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * std::chrono::duration<double> (inBlocks).count() / wall);
    if (messageThread != 0)
    {
        std::printf ("plugin.idle_message_thread_cpu_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * message.cpuMs / 1000.0 / wall);
        std::printf ("plugin.idle_message_thread_wakeups_per_second.%s: %.1f\n", name.toRawUTF8(), (double) message.switches / wall);
    }
    else
    {
        std::fprintf (stderr, "pelmora-bench-plugin-idle: the plugin's message thread was not found among its %d threads\n", (int) pluginThreads.size());
    }
    std::printf ("plugin.idle_plugin_threads_wakeups_per_second.%s: %.1f\n", name.toRawUTF8(), (double) pluginSwitches / wall);
    std::printf ("plugin.idle_other_plugin_threads_cpu_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * othersMs / 1000.0 / wall);
    std::printf ("plugin.idle_notes.%s: %ld\n", name.toRawUTF8(), notes);
    if (hostWorker != 0)
        std::printf ("plugin.idle_host_worker_cpu_percent.%s: %.3f\n", name.toRawUTF8(), 100.0 * workerMs / 1000.0 / wall);
    std::fflush (stdout);

    plugin->releaseResources();
    plugin.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 5.0);

    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--format") == 0)
            return runOne (argv[i + 1], seconds);

    // The floor and each format in a process of its own: this program again, with
    // --format; their lines are passed on, and each format's figure less the floor.
    auto failed = 0;
    double floorPercent = -1.0;
    for (const char* format : { "floor", "LV2", "VST3" })
    {
        const auto command = juce::String ("\"") + juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()
                             + "\" --format " + format + " --seconds " + juce::String (seconds);
        auto* child = popen (command.toRawUTF8(), "r");
        if (child == nullptr)
        {
            failed = 1;
            continue;
        }

        char line[512];
        double processPercent = -1.0;
        while (std::fgets (line, sizeof (line), child) != nullptr)
        {
            std::fputs (line, stdout);
            const juce::String text (line);
            if (text.startsWith ("plugin.idle_host_floor_cpu_percent:"))
                floorPercent = text.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
            else if (text.startsWith ("plugin.idle_process_cpu_percent."))
                processPercent = text.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
        }
        failed |= pclose (child) != 0 ? 1 : 0;

        if (processPercent >= 0.0 && floorPercent >= 0.0)
            std::printf ("plugin.idle_above_host_floor_cpu_percent.%s: %.3f\n", juce::String (format).toLowerCase().toRawUTF8(),
                         processPercent - floorPercent);
        std::fflush (stdout);
    }
    return failed;
}
