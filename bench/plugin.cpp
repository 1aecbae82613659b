// pelmora-bench-plugin: what a plugin host's audio thread pays for the voices. The
// plugin's own processor (PelmoraProcessor::processBlock, on a play head as a host
// gives one) plays 16 voices at 1/32 and 300 BPM in 256-sample blocks at 48 kHz, at the
// pace of real blocks, while another thread edits voices as the editor does and saves
// and restores the plugin's state as a host saving its project does. Prints
// "<figure>: <number>" lines:
//   plugin.block_us_p50       the median of a block's time, lock wait included
//   plugin.block_us_p99       the 99th percentile of a block's time, lock wait included
//   plugin.block_us_max       the longest block
//   plugin.lock_wait_us_max   the longest the audio thread waited for engineLock
//   plugin.blocks             how many blocks ran
//   plugin.notes              how many note-ons the blocks sent
//   plugin.edits              how many edits, saves and restores the other thread made
// Usage: pelmora-bench-plugin [--seconds N] (default 10)

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include "PelmoraProcessor.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
/** The host's transport, set before each block. */
struct BenchPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

int main (int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = benchSeconds (argc, argv, 10.0);
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    PelmoraProcessor plugin;
    auto& engine = plugin.getEngine();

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

    BenchPlayHead playHead;
    playHead.info.setIsPlaying (true);
    playHead.info.setBpm (300.0);
    plugin.setPlayHead (&playHead);
    plugin.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    // The editor's thread: an edit every 200 us, and every 50th time the host saves the
    // plugin's state and restores it.
    std::atomic<bool> running { true };
    std::atomic<long> edits { 0 };
    std::thread editor ([&]
                        {
        for (int n = 0; running; ++n)
        {
            engine.editVoice (n % SequencerEngine::maxVoices, [n] (Voice& v) { v.lock = (float) (n % 100) / 100.0f; });
            if (n % 50 == 0)
            {
                juce::MemoryBlock state;
                plugin.getStateInformation (state);
                plugin.setStateInformation (state.getData(), (int) state.getSize());
            }
            ++edits;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        } });

    juce::AudioBuffer<float> audio (0, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64 * 1024);
    std::vector<double> blockUs, waitUs;
    const auto expectedBlocks = (size_t) (seconds * sampleRate / blockSize) + 16;
    blockUs.reserve (expectedBlocks);
    waitUs.reserve (expectedBlocks);
    long notes = 0;

    const auto blockPeriod = std::chrono::duration<double> (blockSize / sampleRate);
    const auto begin = Clock::now();
    auto due = begin;

    for (juce::int64 sample = 0; Clock::now() - begin < std::chrono::duration<double> (seconds); sample += blockSize)
    {
        std::this_thread::sleep_until (due);
        due += std::chrono::duration_cast<Clock::duration> (blockPeriod);

        playHead.info.setTimeInSamples (sample);
        playHead.info.setPpqPosition ((double) sample * 300.0 / (60.0 * sampleRate));

        const auto t0 = Clock::now();
        engine.engineLock.enter(); // the block takes it again: it is re-entrant
        const auto t1 = Clock::now();
        plugin.processBlock (audio, midi);
        engine.engineLock.exit();
        const auto t2 = Clock::now();

        waitUs.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
        blockUs.push_back (std::chrono::duration<double, std::micro> (t2 - t0).count());
        for (const auto m : midi)
            notes += m.getMessage().isNoteOn() ? 1 : 0;
    }

    running = false;
    editor.join();
    plugin.releaseResources();

    std::printf ("plugin.block_us_p50: %.2f\n", percentile (blockUs, 0.5));
    std::printf ("plugin.block_us_p99: %.2f\n", percentile (blockUs, 0.99));
    std::printf ("plugin.block_us_max: %.2f\n", percentile (blockUs, 1.0));
    std::printf ("plugin.lock_wait_us_max: %.2f\n", percentile (waitUs, 1.0));
    std::printf ("plugin.blocks: %zu\n", blockUs.size());
    std::printf ("plugin.notes: %ld\n", notes);
    std::printf ("plugin.edits: %ld\n", edits.load());
    return 0;
}
