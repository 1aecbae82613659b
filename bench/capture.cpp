// pelmora-bench-capture: what capturing costs.
//
//   pelmora-bench-capture
//
// render_10min.*: rendering 10 minutes of 16 voices at 1/32 and 300 BPM (750 bars,
// 384 000 notes) to a MIDI file, as `pelmora --render` does: wall seconds and the
// process's peak resident memory.
// take_1h.*: a one-hour take of the same set (4500 bars, 2 304 000 notes): the memory
// the take holds once captured (heap in use), then the seconds and the process's peak
// memory while writing it.
// tap_ns_per_event: the time one note event spends in the recorder's tap on the
// sending thread, over what the send costs without it.

#include "support/BenchSets.h"
#include "support/BenchStats.h"

#include "capture/SetRenderer.h"
#include "capture/TakeRecorder.h"
#include "capture/TakeWriter.h"

#include <chrono>
#include <cstdio>
#include <malloc.h>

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

/** Outputs that take every message and do nothing with it. */
struct SinkService : public MidiService
{
    struct Sink : public MidiOutputPort
    {
        void sendMessageNow (const juce::MidiMessage&) override {}
    };

    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override { return { juce::MidiDeviceInfo ("sink", "sink") }; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return std::make_unique<Sink>(); }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return nullptr; }
};

double nsPerSend (MIDIOutputManager& manager, int events)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < events / 2; ++i)
    {
        manager.sendNoteOn ("sink", 1 + (i & 15), 60 + (i & 7), 100, i & 15);
        manager.sendNoteOff ("sink", 1 + (i & 15), 60 + (i & 7));
    }
    return secondsSince (start) * 1.0e9 / (double) events;
}
} // namespace

int main()
{
    const auto set = sixteenVoicesAt32nds (16);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    {
        const auto out = folder.getChildFile ("pelmora-bench-render.mid");
        const auto start = std::chrono::steady_clock::now();
        auto rendered = SetRenderer::render (set, 750, 1u);
        const auto written = TakeWriter::write (rendered.take, out);
        const auto seconds = secondsSince (start);

        std::printf ("render_10min.notes: %d\n", rendered.take.countNotes());
        std::printf ("render_10min.seconds: %.3f\n", seconds);
        std::printf ("render_10min.peak_mb: %.1f\n", peakRssMb());
        std::printf ("render_10min.file_kb: %.0f\n", written.wasOk() ? (double) out.getSize() / 1024.0 : -1.0);
        out.deleteFile();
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
        SinkService service;
        MIDIOutputManager manager (service);
        manager.openDevice ("sink", "sink");
        TakeRecorder recorder (manager);

        const int events = 1 << 15; // fits the ring: nothing is dropped
        nsPerSend (manager, events); // warm up
        const auto bare = nsPerSend (manager, events);
        recorder.start (300.0, true);
        const auto tapped = nsPerSend (manager, events);
        const auto take = recorder.finish();

        std::printf ("tap_ns_per_event: %.1f\n", tapped - bare);
        std::printf ("tap_dropped: %d\n", take.droppedEvents);
    }

    return 0;
}
