// pelmora-bench-plugin: what a plugin host's audio thread pays for the voices. 16 voices
// at 1/32 and 300 BPM step on the host's timeline (HostTimeline, the plugin's block
// processing) in 256-sample blocks at 48 kHz, at the pace of real blocks, while another
// thread edits voices and saves and restores the set, as an editor and a host's saving
// of the project do. Prints "<figure>: <number>" lines:
//   plugin.block_us_p99       the 99th percentile of a block's time, lock wait included
//   plugin.block_us_max       the longest block
//   plugin.lock_wait_us_max   the longest the audio thread waited for engineLock
//   plugin.blocks             how many blocks ran
//   plugin.edits              how many edits, saves and restores the other thread made
// Usage: pelmora-bench-plugin [--seconds N] (default 5)

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include "engine/HostTimeline.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

int main (int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = benchSeconds (argc, argv, 5.0);
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    VirtualMidiService service;
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };
    engine.setTimerEnabled (false);

    while (engine.voices.size() < (size_t) SequencerEngine::maxVoices)
        engine.addVoice();
    for (int i = 0; i < SequencerEngine::maxVoices; ++i)
        engine.editVoice (i, [i] (Voice& v)
                          {
            v.division = 5;
            v.midiChannel = i + 1;
            v.gateProbability = 1.0f;
            v.mutation = 0.5f;
            std::fill (v.gatePattern.begin(), v.gatePattern.end(), true); });

    HostTimeline timeline { engine };
    timeline.prepare (sampleRate);

    std::atomic<bool> running { true };
    std::atomic<long> edits { 0 };
    std::thread editor ([&]
                        {
        for (int n = 0; running; ++n)
        {
            engine.editVoice (n % SequencerEngine::maxVoices, [n] (Voice& v) { v.lock = (float) (n % 100) / 100.0f; });
            if (n % 50 == 0)
                engine.fromJSON (engine.toJSON());
            ++edits;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });

    juce::MidiBuffer out;
    out.ensureSize (64 * 1024);
    std::vector<double> blockUs, waitUs;
    blockUs.reserve (100000);
    waitUs.reserve (100000);

    HostTimeline::Transport transport;
    transport.hasPlayState = true;
    transport.playing = true;
    transport.bpm = 300.0;
    transport.hasSamplePosition = true;

    const auto blockPeriod = std::chrono::duration<double> (blockSize / sampleRate);
    const auto begin = Clock::now();
    auto due = begin;

    for (juce::int64 sample = 0; Clock::now() - begin < std::chrono::duration<double> (seconds); sample += blockSize)
    {
        std::this_thread::sleep_until (due);
        due += std::chrono::duration_cast<Clock::duration> (blockPeriod);

        out.clear();
        transport.samplePosition = sample;

        const auto t0 = Clock::now();
        engine.engineLock.enter(); // the block takes it again: it is re-entrant
        const auto t1 = Clock::now();
        timeline.process (transport, blockSize, out);
        engine.engineLock.exit();
        const auto t2 = Clock::now();

        waitUs.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        blockUs.push_back (std::chrono::duration<double, std::micro> (t2 - t0).count());
    }

    running = false;
    editor.join();

    std::printf ("plugin.block_us_p99: %.2f\n", percentile (blockUs, 0.99));
    std::printf ("plugin.block_us_max: %.2f\n", percentile (blockUs, 1.0));
    std::printf ("plugin.lock_wait_us_max: %.2f\n", percentile (waitUs, 1.0));
    std::printf ("plugin.blocks: %zu\n", blockUs.size());
    std::printf ("plugin.edits: %ld\n", edits.load());
    return 0;
}
