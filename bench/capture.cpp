// pelmora-bench-capture: what capturing costs.
//
//   pelmora-bench-capture
//
// render_10min.*: rendering 10 minutes of 16 voices at 1/32 and 300 BPM (750 bars,
// 384 000 notes) to a MIDI file, as `pelmora --render` does: wall seconds and the
// process's peak resident memory.
// render_10000bars.*: `pelmora --render` of 10 000 bars of the same set (5 120 000
// notes), run in a process of its own (this program started again with the render
// command's arguments): its peak resident memory, which does not grow with the bars.
// take_1h.*: a one-hour take of the same set (4500 bars, 2 304 000 notes): the memory
// the take holds once captured (heap in use), then the seconds and the process's peak
// memory while writing it.
// tap_ns_per_event: the time one note event spends in the recorder's tap on the
// playing thread, over what playing it costs without it.

#include "support/BenchSets.h"
#include "support/BenchStats.h"

#include "capture/RenderCommand.h"
#include "capture/SetRenderer.h"
#include "capture/StreamedTakeWriter.h"
#include "capture/TakeRecorder.h"
#include "capture/TakeWriter.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** The heap in use (not what the process has kept from the system). */
double heapInUseMb()
{
    return (double) mallinfo2().uordblks / (1024.0 * 1024.0);
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Runs this program again as `pelmora --render SET --bars N --output FILE --seed 1`
    and returns the peak resident memory of that process in MB (-1 on failure).
*/
double renderInOwnProcess (const juce::File& setFile, int bars, const juce::File& out)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const auto setPath = setFile.getFullPathName().toStdString(), outPath = out.getFullPathName().toStdString();
    const auto barsText = std::to_string (bars);

    const auto child = fork();
    if (child == 0)
    {
        // Its one line of output is not a figure.
        if (const auto null = open ("/dev/null", O_WRONLY); null >= 0)
            dup2 (null, STDOUT_FILENO);
        execl (self.c_str(), self.c_str(), "--render", setPath.c_str(), "--bars", barsText.c_str(), "--output", outPath.c_str(), "--seed", "1", (char*) nullptr);
        _exit (127);
    }

    int status = 0;
    rusage usage {};
    if (child < 0 || wait4 (child, &status, 0, &usage) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;
    return (double) usage.ru_maxrss / 1024.0;
}

/** The seconds `callbacks` wake-ups of a 16-voice engine take, its voices stepping at each. */
double secondsPlaying (SequencerEngine& engine, double& clockMs, int callbacks)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < callbacks; ++i)
    {
        clockMs = engine.nextDueMs.load();
        engine.hiResTimerCallback();
    }
    return secondsSince (start);
}

struct NoOutputs : public MidiService
{
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return nullptr; }
};
} // namespace

int main (int argc, char* argv[])
{
    // Started again by renderInOwnProcess: be `pelmora --render`.
    if (argc > 1 && juce::String (argv[1]) == "--render")
    {
        juce::StringArray args;
        for (int i = 1; i < argc; ++i)
            args.add (argv[i]);
        return RenderCommand::run (args);
    }

    const auto set = sixteenVoicesAt32nds (16);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    {
        const auto out = folder.getChildFile ("pelmora-bench-render.mid");
        const auto start = std::chrono::steady_clock::now();
        StreamedTakeWriter writer (out);
        const auto rendered = SetRenderer::render (set, 750, 1u, writer);
        const auto written = writer.finish ("bench", rendered.endMs);
        const auto seconds = secondsSince (start);

        std::printf ("render_10min.notes: %d\n", rendered.notes);
        std::printf ("render_10min.seconds: %.3f\n", seconds);
        std::printf ("render_10min.peak_mb: %.1f\n", peakRssMb());
        std::printf ("render_10min.file_kb: %.0f\n", written.wasOk() ? (double) out.getSize() / 1024.0 : -1.0);
        out.deleteFile();
    }

    {
        const auto setFile = folder.getChildFile ("pelmora-bench-render-set.json");
        const auto out = folder.getChildFile ("pelmora-bench-render-10000.mid");
        setFile.replaceWithText (juce::JSON::toString (set));
        const auto start = std::chrono::steady_clock::now();
        const auto peak = renderInOwnProcess (setFile, 10000, out);
        std::printf ("render_10000bars.seconds: %.3f\n", secondsSince (start));
        std::printf ("render_10000bars.peak_mb: %.1f\n", peak);
        std::printf ("render_10000bars.file_mb: %.1f\n", out.existsAsFile() ? (double) out.getSize() / (1024.0 * 1024.0) : -1.0);
        out.deleteFile();
        setFile.deleteFile();
    }

    {
        const auto before = heapInUseMb();
        auto hour = SetRenderer::render (set, 4500, 1u).take;
        const auto held = heapInUseMb() - before;

        std::printf ("take_1h.notes: %d\n", hour.countNotes());
        std::printf ("take_1h.events: %zu\n", hour.events.size());
        std::printf ("take_1h.held_mb: %.1f\n", held);
        std::printf ("take_1h.bytes_per_event: %zu\n", sizeof (Take::Event));

        const auto out = folder.getChildFile ("pelmora-bench-take.mid");
        const auto start = std::chrono::steady_clock::now();
        const auto written = TakeWriter::write (hour, out);
        std::printf ("take_1h.write_seconds: %.3f\n", secondsSince (start));
        std::printf ("take_1h.peak_mb: %.1f\n", peakRssMb());
        std::printf ("take_1h.file_mb: %.1f\n", written.wasOk() ? (double) out.getSize() / (1024.0 * 1024.0) : -1.0);
        out.deleteFile();
    }

    {
        NoOutputs service;
        MIDIOutputManager manager (service);
        SequencerEngine engine (manager);
        double clockMs = 0.0;
        engine.setTimerEnabled (false);
        engine.setTimeSource ([&clockMs]
                              { return clockMs; });
        engine.fromJSON (set);
        TakeRecorder recorder (engine);
        recorder.setTimeSource ([&clockMs]
                                { return clockMs; });

        // 16 voices step together at each wake-up: one note-off and one note-on each.
        const int callbacks = 1 << 10; // 32 768 events: they fit the ring, nothing is dropped
        engine.start();
        engine.hiResTimerCallback();
        secondsPlaying (engine, clockMs, callbacks); // warm up
        const auto bare = secondsPlaying (engine, clockMs, callbacks);
        recorder.start (300.0, true);
        const auto tapped = secondsPlaying (engine, clockMs, callbacks);
        const auto take = recorder.finish();
        engine.stop();

        const auto events = (double) take.events.size();
        std::printf ("tap_ns_per_event: %.1f\n", events > 0.0 ? (tapped - bare) * 1.0e9 / events : -1.0);
        std::printf ("tap_dropped: %d\n", take.droppedEvents);
    }

    return 0;
}
