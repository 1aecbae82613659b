// The plugin's processor in this process, as a host's audio thread runs it, with every
// allocation and release of memory on that thread counted: the C library's allocator
// is replaced in this binary (operator new and the framework's containers both go
// through it), and it counts while the counting thread says so.

#include "HostBarPosition.h"
#include "PelmoraProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define PELMORA_COUNTS_ALLOCATIONS 0 // the sanitizer owns the allocator
#elif defined(__GLIBC__)
    #define PELMORA_COUNTS_ALLOCATIONS 1
#else
    #define PELMORA_COUNTS_ALLOCATIONS 0
#endif

namespace
{
thread_local bool countHere = false;
std::atomic<long> allocations { 0 }, releases { 0 };

/** Counts what the calling thread allocates and releases while it lives. */
struct CountedScope
{
    CountedScope() { countHere = true; }
    ~CountedScope() { countHere = false; }
};
} // namespace

#if PELMORA_COUNTS_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t n)
    {
        if (countHere)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (n);
    }

    void* calloc (size_t n, size_t size)
    {
        if (countHere)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t n)
    {
        if (countHere)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (p, n);
    }

    void* memalign (size_t alignment, size_t n)
    {
        if (countHere)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (size_t alignment, size_t n) { return memalign (alignment, n); }

    int posix_memalign (void** out, size_t alignment, size_t n)
    {
        *out = memalign (alignment, n);
        return *out == nullptr && n > 0 ? ENOMEM : 0;
    }

    void free (void* p)
    {
        if (countHere && p != nullptr)
            releases.fetch_add (1, std::memory_order_relaxed);
        __libc_free (p);
    }
}
#endif

namespace
{
constexpr double sampleRate = 48000.0;

struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

/** As the LV2 wrapper's play head: the bar and the beat in the bar besides the position. */
struct BarPlayHead : TestPlayHead
    , HostBarPosition
{
    bool getBarPosition (Bar& result) const override
    {
        if (! bar.hasValue())
            return false;
        result = *bar;
        return true;
    }
    juce::Optional<Bar> bar;
};
} // namespace

TEST (ProcessorRealTime, AHostsBarAndBeatInTheBarPutARelocationOnTheGridWithoutAllocating)
{
    // A host in 6/8 at 120 BPM that gives its bar and the beat in the bar (in eighths)
    // but no beat, only in the blocks where its position changes: a jump into the middle
    // of bar 5 (at a sample that, at this tempo from the start, would be another beat:
    // the host played at other tempos before) plays on the host's grid of eighths.
    PelmoraProcessor plugin;
    BarPlayHead playHead;
    plugin.setPlayHead (&playHead);
    plugin.setPlayConfigDetails (0, 0, sampleRate, 1024);
    plugin.prepareToPlay (sampleRate, 1024);
    juce::AudioBuffer<float> audio (0, 500);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    const auto eighthSamples = 60.0 / 120.0 / 2.0 * sampleRate;
    const juce::int64 jumpTo = 1000000; // bar 5, eighth 2.3: eighth 32.3 of the song
    std::vector<juce::int64> onsets;
    const auto before = allocations.load();
    for (int b = 0; b < 200; ++b)
    {
        const auto start = jumpTo + (juce::int64) b * 500;
        playHead.info = {};
        playHead.bar = {};
        if (b == 0)
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeInSamples (start);
            info.setBarCount (5);
            info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
            playHead.info = info;
            playHead.bar = HostBarPosition::Bar { 5, (double) (float) 2.3, 6.0, 8 };
        }
        {
            const CountedScope counted;
            plugin.processBlock (audio, midi);
        }
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                onsets.push_back (start + m.samplePosition);
    }
#if PELMORA_COUNTS_ALLOCATIONS
    EXPECT_EQ (allocations.load() - before, 0);
#else
    juce::ignoreUnused (before);
#endif

    // The first voice plays eighths: from eighth 33 of the song (bar 5's fourth) on.
    ASSERT_GE (onsets.size(), 5u);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR ((double) onsets[i], (double) jumpTo + (0.7 + (double) i) * eighthSamples, 0.5) << "step " << i;
}

TEST (ProcessorRealTime, TheCountSeesWhatTheAudioThreadAllocates)
{
#if ! PELMORA_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the allocator is not this binary's to count";
#endif
    // A vector, a string and a MIDI buffer without room: what a block must never do.
    const auto countOf = [] (auto&& work)
    {
        const auto before = allocations.load();
        {
            const CountedScope counted;
            work();
        }
        return allocations.load() - before;
    };

    EXPECT_GT (countOf ([]
                        { std::vector<int> v (100); v[0] = 1; }),
               0);
    EXPECT_GT (countOf ([]
                        { juce::String s ("a note on channel "); s << 1; }),
               0);
    juce::MidiBuffer unprepared;
    EXPECT_GT (countOf ([&]
                        { unprepared.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0); }),
               0);
    EXPECT_EQ (countOf ([] {}), 0);
}

TEST (ProcessorRealTime, BlocksAllocateNothingWhilePlayingStoppingRelocatingAndBeingEdited)
{
#if ! PELMORA_COUNTS_ALLOCATIONS
    GTEST_SKIP() << "the allocator is not this binary's to count";
#endif
    PelmoraProcessor plugin;
    auto& engine = plugin.getEngine();

    // Sixteen voices at every division, half of them humanized, a negative sync offset.
    while (engine.voices.size() < (size_t) SequencerEngine::maxVoices)
        engine.addVoice();
    for (int i = 0; i < SequencerEngine::maxVoices; ++i)
        engine.editVoice (i, [i] (Voice& v)
                          {
            v.division = i % 6;
            v.midiChannel = i + 1;
            v.gateProbability = 0.8f;
            v.mutation = 0.5f;
            v.humanize = i % 2 == 0 ? 1.0f : 0.0f; });
    engine.setSyncOffsetMs (-20.0f);

    TestPlayHead playHead;
    plugin.setPlayHead (&playHead);
    plugin.setPlayConfigDetails (0, 0, sampleRate, 1024);
    plugin.prepareToPlay (sampleRate, 1024);

    // The editor and the host's saving on another thread: every kind of edit, a set
    // restored, voices added and removed, the offset moved.
    std::atomic<bool> running { true };
    std::thread editor ([&]
                        {
        for (int n = 0; running; ++n)
        {
            const auto voice = n % SequencerEngine::maxVoices;
            switch (n % 8)
            {
                case 0: engine.editVoice (voice, [n] (Voice& v) { v.division = n % 6; }); break;
                case 1: engine.editVoice (voice, [] (Voice& v) { v.isMuted = ! v.isMuted; }); break;
                case 2: engine.editVoice (voice, [] (Voice& v) { v.isSolo = ! v.isSolo; }); break;
                case 3: engine.editVoice (voice, [n] (Voice& v) { v.humanize = (float) (n % 3) / 2.0f; v.lock = 0.3f; }); break;
                case 4: engine.setSyncOffsetMs ((float) (n % 101 - 50)); break;
                case 5:
                {
                    juce::MemoryBlock state;
                    plugin.getStateInformation (state);
                    plugin.setStateInformation (state.getData(), (int) state.getSize());
                    break;
                }
                case 6: engine.removeVoice (voice); break;
                default: engine.addVoice(); break;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (50));
        } });

    juce::AudioBuffer<float> audio (0, 1024);
    juce::MidiBuffer midi;
    midi.ensureSize (16 * 1024); // as a host makes room before it plays
    juce::int64 sample = 0;
    double beat = 0.0, bpm = 120.0;
    long notes = 0, blocks = 0;
    const auto before = std::make_pair (allocations.load(), releases.load());

    for (int b = 0; b < 6000; ++b)
    {
        static const int sizes[] = { 1024, 64, 333, 256, 17, 1000, 512, 1 };
        const auto n = sizes[b % 8];

        if (b % 500 == 499)
            sample = (juce::int64) (sample * 0.5), beat *= 0.5; // a loop back
        if (b % 300 == 0)
            bpm = 60.0 + (b / 300) % 7 * 35.0; // a tempo change
        const auto stopped = b % 700 >= 650;

        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (! stopped);
        info.setBpm (bpm);
        if (b % 1000 < 900)
            info.setTimeInSamples (sample); // for a while, a host that gives a beat only
        info.setPpqPosition (beat);
        playHead.info = info;
        if (b % 11 == 5)
            playHead.info = {}; // a block without any word from the host

        audio.setSize (0, n, false, false, true);
        {
            const CountedScope counted;
            if (b % 900 >= 880)
                plugin.processBlockBypassed (audio, midi);
            else
                plugin.processBlock (audio, midi);
        }
        ++blocks;
        for (const auto m : midi)
            notes += m.getMessage().isNoteOn() ? 1 : 0;

        if (! stopped)
        {
            sample += n;
            beat += n * bpm / (60.0 * sampleRate);
        }
        if (b % 50 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (200)); // room for the editor
    }

    running = false;
    editor.join();

    EXPECT_GT (notes, 100) << "the blocks played";
    EXPECT_EQ (allocations.load() - before.first, 0) << "allocations in " << blocks << " blocks";
    EXPECT_EQ (releases.load() - before.second, 0) << "releases in " << blocks << " blocks";
}
