// The engine stepped on a plugin host's timeline, block by block, without its timer.

#include "support/EngineFixture.h"

#include "capture/SetRenderer.h"
#include "engine/HostTimeline.h"

#include <map>
#include <tuple>

namespace
{
struct Sent
{
    juce::int64 sample;
    bool on;
    int channel, note;
};

struct HostTimelineTest : EngineFixture
{
    HostTimelineTest()
    {
        // Voices 0..2 on channels 1..3 at 1/4, 1/8 and 1/16, every step sounding.
        while (engine->voices.size() < 3)
            engine->addVoice();
        for (int i = 0; i < 3; ++i)
            engine->editVoice (i, [i] (Voice& v)
                               {
                    v.midiChannel = i + 1;
                    v.division = 2 + i;
                    v.gateProbability = 1.0f;
                    std::fill (v.gatePattern.begin(), v.gatePattern.end(), true); });
    }

    /** Runs blocks of `size` samples from the timeline's own count; `transport`
            says what the host reports for the block starting at a sample.
        */
    void run (int blocks, int size, const std::function<HostTimeline::Transport (juce::int64)>& transport)
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer out;
            timeline.process (transport (position), size, out);
            for (const auto m : out)
            {
                const auto msg = m.getMessage();
                sent.push_back ({ position + m.samplePosition, msg.isNoteOn(), msg.getChannel(), msg.getNoteNumber() });
            }
            position += size;
        }
    }

    std::vector<juce::int64> onsets (int channel) const
    {
        std::vector<juce::int64> result;
        for (const auto& s : sent)
            if (s.on && s.channel == channel)
                result.push_back (s.sample);
        return result;
    }

    /** True when every note that began has ended, each before its key began again. */
    bool nothingSounds() const
    {
        std::map<std::pair<int, int>, int> count;
        for (const auto& s : sent)
        {
            auto& c = count[{ s.channel, s.note }];
            c += s.on ? 1 : -1;
            if (c < 0 || c > 1)
                return false;
        }
        for (const auto& [key, c] : count)
            if (c != 0)
                return false;
        return true;
    }

    HostTimeline timeline { *engine };
    juce::int64 position = 0;
    std::vector<Sent> sent;
};

HostTimeline::Transport playingAt (double bpm, juce::int64 sample)
{
    HostTimeline::Transport t;
    t.hasPlayState = true;
    t.playing = true;
    t.bpm = bpm;
    t.hasSamplePosition = true;
    t.samplePosition = sample;
    return t;
}
} // namespace

TEST_F (HostTimelineTest, EachVoiceOnItsChannelOnItsGridEvenWhenTheHostReportsOnlyChanges)
{
    // 133 BPM at 44.1 kHz: no step falls on a whole sample. Like a host that sends the
    // position only when it changes, only the first block carries any.
    constexpr double rate = 44100.0, bpm = 133.0;
    timeline.prepare (rate);
    run (400, 300, [] (juce::int64 s)
         { return s == 0 ? playingAt (bpm, 0) : HostTimeline::Transport {}; });

    for (int channel = 1; channel <= 3; ++channel)
    {
        const auto stepSamples = 60.0 * rate / bpm * std::pow (0.5, channel - 1);
        const auto got = onsets (channel);
        ASSERT_EQ ((juce::int64) got.size(), (juce::int64) std::ceil ((double) position / stepSamples - 1.0e-9)) << "channel " << channel;
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR ((double) got[k], (double) k * stepSamples, 0.5) << "channel " << channel << ", step " << k;
    }
}

TEST_F (HostTimelineTest, ATempoThatChangesInEveryBlockPlaysEveryStepOnceOnItsGrid)
{
    // Blocks of 1 to 700 samples, each at a tempo of its own from 60 to 240 BPM: each
    // block's beats run at its tempo, and every step of every voice plays once, at the
    // sample nearest its moment.
    constexpr double rate = 48000.0;
    timeline.prepare (rate);
    std::mt19937 random (7);
    struct Block
    {
        juce::int64 start;
        double beat, bpm;
    };
    std::vector<Block> blocks;
    auto beat = 0.0;

    while (position < 200000)
    {
        const auto size = std::uniform_int_distribution<int> (1, 700) (random);
        const auto bpm = std::uniform_real_distribution<double> (60.0, 240.0) (random);
        blocks.push_back ({ position, beat, bpm });
        run (1, size, [bpm] (juce::int64 s)
             { return playingAt (bpm, s); });
        beat += size * bpm / (60.0 * rate);
    }

    const auto sampleOf = [&] (double b)
    {
        auto it = std::upper_bound (blocks.begin(), blocks.end(), b, [] (double x, const Block& k)
                                    { return x < k.beat; });
        const auto& k = *std::prev (it);
        return (double) k.start + (b - k.beat) * 60.0 * rate / k.bpm;
    };

    for (int channel = 1; channel <= 3; ++channel)
    {
        const auto stepBeats = std::pow (0.5, channel - 1);
        const auto got = onsets (channel);
        std::vector<double> expected;
        for (double k = 0; sampleOf (k * stepBeats) < (double) position - 0.5; k += 1.0)
            expected.push_back (sampleOf (k * stepBeats));

        ASSERT_EQ (got.size(), expected.size()) << "channel " << channel;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR ((double) got[i], expected[i], 0.5) << "channel " << channel << ", step " << i;
    }
}

TEST_F (HostTimelineTest, ANoteWhoseVoiceOrSetGoesEndsWhereItsStepEnds)
{
    // 120 BPM at 48 kHz: a quarter is 24000 samples, an eighth 12000, a sixteenth 6000.
    timeline.prepare (48000.0);
    const auto playing = [] (juce::int64 s)
    { return playingAt (120.0, s); };
    const auto offAt = [this] (int channel, juce::int64 sample)
    {
        return std::any_of (sent.begin(), sent.end(), [&] (const Sent& n)
                            { return ! n.on && n.channel == channel && n.sample == sample; });
    };

    // Voice 0's first quarter note sounds when the voice goes.
    run (10, 1000, playing);
    engine->removeVoice (0);
    run (20, 1000, playing);
    EXPECT_TRUE (offAt (1, 24000));
    EXPECT_EQ (onsets (1).size(), 1u);

    // A set loaded in the middle of steps: the old voices' notes end with their steps
    // (the eighth 36000..48000 and the sixteenth 36000..42000 at 39000).
    run (9, 1000, playing);
    engine->fromJSON (engine->toJSON());
    run (20, 1000, playing);
    EXPECT_TRUE (offAt (2, 48000));
    EXPECT_TRUE (offAt (3, 42000));

    // Stop ends every note, and nothing begins while stopped.
    run (1, 1000, [] (juce::int64 s)
         { auto t = playingAt (120.0, s); t.playing = false; return t; });
    const auto stoppedAt = sent.size();
    run (10, 1000, [] (juce::int64 s)
         { auto t = playingAt (120.0, s); t.playing = false; return t; });
    EXPECT_EQ (sent.size(), stoppedAt);
    EXPECT_TRUE (nothingSounds());
}

// Two voices on one channel playing one key: the sixteenth's steps fall while the
// quarter's note still sounds, and each ends that note before it begins its own.
TEST_F (HostTimelineTest, ANoteBegunAgainOnItsKeyByAnotherVoiceEndsTheOneThatSounds)
{
    timeline.prepare (48000.0);
    for (int i = 0; i < 2; ++i)
        engine->editVoice (i, [i] (Voice& v)
                           {
                v.midiChannel = 1;
                v.division = i == 0 ? 2 : 4;
                v.lock = 1.0f;
                v.mutation = 0.0f;
                std::fill (v.sequence.begin(), v.sequence.end(), 64); });
    engine->editVoice (2, [] (Voice& v)
                       { v.isMuted = true; });

    run (100, 512, [] (juce::int64 s)
         { return playingAt (120.0, s); });
    run (1, 512, [] (juce::int64 s)
         { auto t = playingAt (120.0, s); t.playing = false; return t; });

    // A quarter is 24000 samples, a sixteenth 6000: 9 steps of the sixteenth, 3 of the quarter.
    EXPECT_EQ (onsets (1).size(), 12u);
    EXPECT_TRUE (nothingSounds());
    for (size_t n = 1; n < sent.size(); ++n)
        EXPECT_LE (sent[n - 1].sample, sent[n].sample) << "out of time order at " << n;
}

TEST_F (HostTimelineTest, ABlockSatOutEndsTheNotesAndPlayingGoesOnFromTheHostsPosition)
{
    // At 120 BPM and 48 kHz; the host says where it is once, then only what changes.
    timeline.prepare (48000.0);
    run (10, 1000, [] (juce::int64 s)
         { return s == 0 ? playingAt (120.0, 0) : HostTimeline::Transport {}; });

    juce::MidiBuffer out;
    timeline.stop (out);
    int offs = 0;
    for (const auto m : out)
    {
        EXPECT_TRUE (m.getMessage().isNoteOff());
        EXPECT_EQ (m.samplePosition, 0);
        ++offs;
    }
    EXPECT_EQ (offs, 3) << "every voice's note ends";
    for (const auto m : out)
        sent.push_back ({ position, false, m.getMessage().getChannel(), m.getMessage().getNoteNumber() });

    // Playing again, the host says nothing new (its transport did not change): the
    // voices play on from the count, on the grid (a sixteenth is 6000 samples).
    run (20, 1000, [] (juce::int64)
         { return HostTimeline::Transport {}; });
    const auto sixteenths = onsets (3);
    EXPECT_TRUE (std::find (sixteenths.begin(), sixteenths.end(), 12000) != sixteenths.end()) << "plays on at the grid";
    EXPECT_TRUE (std::find (sixteenths.begin(), sixteenths.end(), 24000) != sixteenths.end()) << "plays on at the grid";
    run (1, 1000, [] (juce::int64 s)
         { auto t = playingAt (120.0, s); t.playing = false; return t; });
    EXPECT_TRUE (nothingSounds());
}

TEST_F (HostTimelineTest, NothingPlaysUntilTheHostSaysItPlaysThenAtTheSetsTempoIfItGivesNone)
{
    // A host stopped at its start that sends nothing at all (jalv at frame 0 with a
    // stopped transport), then one block that says it plays and nothing more.
    timeline.prepare (48000.0);
    engine->setTempo (90.0f);
    run (100, 512, [] (juce::int64)
         { return HostTimeline::Transport {}; });
    EXPECT_TRUE (sent.empty()) << sent.size() << " events while the host said nothing";
    EXPECT_FALSE (timeline.isPlaying());

    const auto start = position;
    run (100, 512, [start] (juce::int64 s)
         { HostTimeline::Transport t; t.hasPlayState = s == start; t.playing = true; return t; });
    EXPECT_TRUE (timeline.isPlaying());
    const auto got = onsets (1);
    ASSERT_GE (got.size(), 2u);
    EXPECT_EQ (got[0], start);
    EXPECT_EQ (got[1], start + 32000); // a quarter at 90 BPM
}

TEST_F (HostTimelineTest, TheSameSetAndSeedPlayTheNotesOfTheRender)
{
    // Four voices that draw from the generator as they play (lock, mutation, gates),
    // two of them on the same moments and two humanized, so that their steps leave the
    // grid into other blocks, at a constant tempo.
    engine->addVoice();
    for (int i = 0; i < 4; ++i)
        engine->editVoice (i, [i] (Voice& v)
                           {
            v.midiChannel = i + 1;
            v.division = 2 + i % 4;
            v.lock = 0.4f;
            v.mutation = 0.3f;
            v.gateProbability = 0.7f;
            v.humanize = i % 2 == 1 ? 0.6f : 0.0f; });
    engine->setTempo (128.0f);
    const auto set = engine->toJSON();
    constexpr int bars = 6;
    constexpr juce::uint32 seed = 4242;

    const auto rendered = SetRenderer::render (set, bars, seed);
    ASSERT_TRUE (rendered.complete);

    // As the renderer does: the generator seeded, then the set loaded.
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->rng.seed (seed);
    }
    engine->fromJSON (set);
    constexpr double rate = 48000.0;
    timeline.prepare (rate);
    const auto end = (juce::int64) std::llround (bars * 4 * 60.0 / 128.0 * rate);
    // Large blocks, each holding steps of several voices at several moments.
    run ((int) (end / 4096) + 1, 4096, [] (juce::int64 s)
         { return playingAt (128.0, s); });

    // The last bar aside: the render keeps its humanized steps that fall after the end.
    const auto lastBarMs = (bars - 1) * 4 * 60000.0 / 128.0;
    std::vector<Take::Event> expected;
    for (const auto& e : rendered.take.events)
        if (e.isNoteOn && e.timeMs < lastBarMs)
            expected.push_back (e);

    std::vector<Sent> played;
    for (const auto& s : sent)
        if (s.on && (double) s.sample < lastBarMs * rate / 1000.0)
            played.push_back (s);

    ASSERT_GT (expected.size(), 20u);
    ASSERT_EQ (played.size(), expected.size());
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (played[i].channel, expected[i].channel) << "note " << i;
        EXPECT_EQ (played[i].note, expected[i].note) << "note " << i;
        EXPECT_NEAR ((double) played[i].sample, expected[i].timeMs * rate / 1000.0, 0.5) << "note " << i;
    }
}

namespace
{
/** 120 BPM up to beat 8, 133 from there, at 48 kHz. */
double beatOfSample (double s)
{
    constexpr double change = 8.0 * 60.0 / 120.0 * 48000.0;
    return s < change ? s * 120.0 / (60.0 * 48000.0) : 8.0 + (s - change) * 133.0 / (60.0 * 48000.0);
}

double sampleOfBeat (double b)
{
    return b < 8.0 ? b * 60.0 / 120.0 * 48000.0 : 192000.0 + (b - 8.0) * 60.0 / 133.0 * 48000.0;
}

int oddBlock (int n)
{
    static const int sizes[] = { 1, 333, 64, 1024, 17, 500, 256, 999 };
    return sizes[n % 8];
}
} // namespace

TEST_F (HostTimelineTest, AHostWithABeatButNoSamplePositionIsCountedExactlyAndItsJumpsRelocate)
{
    // The host reports its beat rounded to 1/1920, its tempo and play state, never a
    // sample position, and every third block nothing at all (but where it jumps or
    // changes its tempo). Beats 0 to 10.3 across
    // the tempo change, a loop back to beat 4 and on to beat 12, Stop there for a
    // while, and playing on from beat 12 to 14: every step on the grid, once.
    timeline.prepare (48000.0);
    int blockIndex = 0;
    juce::int64 hostSample = 0, expectedSample = 0;
    bool hostPlaying = true;
    const auto report = [&] (juce::int64)
    {
        HostTimeline::Transport t;
        const auto s = (double) hostSample;
        const auto bpm = s < sampleOfBeat (8.0) ? 120.0 : 133.0;
        const auto changes = hostSample != expectedSample || s == std::floor (sampleOfBeat (8.0));
        if (blockIndex++ % 3 == 2 && ! changes)
            return t;
        t.hasPlayState = true;
        t.playing = hostPlaying;
        t.bpm = bpm;
        t.hasBeatPosition = true;
        t.beatPosition = std::round (beatOfSample (s) * 1920.0) / 1920.0;
        return t;
    };

    struct Stretch
    {
        double fromBeat, toBeat;
        size_t firstEvent, endEvent;
    };
    std::vector<Stretch> stretches;
    const auto stretch = [&] (double fromBeat, double toBeat, bool isPlaying)
    {
        hostPlaying = isPlaying;
        hostSample = (juce::int64) std::ceil (sampleOfBeat (fromBeat));
        const auto end = (juce::int64) std::ceil (sampleOfBeat (toBeat));
        const auto firstEvent = sent.size();
        while (hostSample < end)
        {
            auto n = juce::jmin ((juce::int64) oddBlock (blockIndex), end - hostSample);
            const auto change = (juce::int64) sampleOfBeat (8.0);
            if (hostSample < change && hostSample + n > change)
                n = change - hostSample; // the host starts a block at its tempo change
            position = hostSample; // what `run` records the events at
            run (1, (int) n, report);
            hostSample += n;
            expectedSample = hostSample;
        }
        if (isPlaying)
            stretches.push_back ({ fromBeat, toBeat, firstEvent, sent.size() });
    };

    stretch (0.0, 10.3, true);
    stretch (4.0, 12.0, true);
    const auto stopped = sent.size();
    hostPlaying = false;
    for (int b = 0; b < 10; ++b)
    {
        hostSample = (juce::int64) std::ceil (sampleOfBeat (12.0));
        position = hostSample;
        run (1, 256, report);
    }
    EXPECT_TRUE (std::all_of (sent.begin() + (long) stopped, sent.end(), [] (const Sent& s)
                              { return ! s.on; }))
        << "nothing begins while stopped";
    stretch (12.0, 14.0, true);
    run (1, 256, [] (juce::int64)
         { HostTimeline::Transport t; t.hasPlayState = true; return t; });
    EXPECT_TRUE (nothingSounds());

    ASSERT_EQ (stretches.size(), 3u);
    for (const auto& st : stretches)
    {
        for (int channel = 1; channel <= 3; ++channel)
        {
            SCOPED_TRACE (testing::Message() << "beats " << st.fromBeat << " to " << st.toBeat << ", channel " << channel);
            const auto stepBeats = std::pow (0.5, channel - 1);
            std::vector<double> got;
            for (auto e = st.firstEvent; e < st.endEvent; ++e)
                if (sent[e].on && sent[e].channel == channel)
                    got.push_back ((double) sent[e].sample);

            std::vector<double> expected;
            for (auto k = std::ceil (st.fromBeat / stepBeats); k * stepBeats < st.toBeat - 1.0e-9; k += 1.0)
                expected.push_back (sampleOfBeat (k * stepBeats));

            ASSERT_EQ (got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR (got[i], expected[i], 0.5) << "step " << i;
        }
    }
}

TEST_F (HostTimelineTest, TheSyncOffsetMovesEveryNoteAcrossBlocksRelocationAndStop)
{
    // The quarter-note voice humanized. Beats 0 to 3.375, a loop back to 1.625, on to
    // 5.125, Stop: no step lies within 50 ms of where a stretch ends or begins but the
    // one at beat 0, so the offset moves every note and changes none. The offset's
    // notes in blocks of odd sizes against the same set and seed without one.
    engine->editVoice (0, [] (Voice& v)
                       { v.humanize = 0.8f; });
    const auto set = engine->toJSON();
    constexpr double rate = 48000.0;
    const auto samplesPerBeat = rate / 2.0; // 120 BPM

    const auto playWith = [&] (float offsetMs, const std::function<int (int)>& sizes)
    {
        sent.clear();
        {
            const juce::ScopedLock sl (engine->engineLock);
            engine->rng.seed (99);
        }
        engine->fromJSON (set);
        engine->setSyncOffsetMs (offsetMs);
        timeline.prepare (rate);
        int n = 0;
        const auto stretch = [&] (double fromBeat, double toBeat, bool playing)
        {
            position = (juce::int64) (fromBeat * samplesPerBeat);
            const auto end = (juce::int64) (toBeat * samplesPerBeat);
            while (position < end)
                run (1, (int) juce::jmin ((juce::int64) sizes (n++), end - position), [playing] (juce::int64 s)
                     { auto t = playingAt (120.0, s); t.playing = playing; return t; });
        };
        stretch (0.0, 3.375, true);
        stretch (1.625, 5.125, true);
        stretch (5.125, 5.25, false);
        return sent;
    };

    const auto reference = playWith (0.0f, [] (int)
                                     { return 4096; });
    ASSERT_GT (reference.size(), 40u);

    for (const auto offsetMs : { -50.0f, 50.0f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "offset " << offsetMs << " ms");
        const auto got = playWith (offsetMs, oddBlock);
        EXPECT_TRUE (nothingSounds());

        const auto shift = (double) offsetMs * rate / 1000.0;
        const auto relocation = (juce::int64) (1.625 * samplesPerBeat), stop = (juce::int64) (5.125 * samplesPerBeat);
        for (int channel = 1; channel <= 3; ++channel)
        {
            std::vector<Sent> want, have;
            for (const auto& s : reference)
                if (s.on && s.channel == channel)
                    want.push_back (s);
            for (const auto& s : got)
                if (s.on && s.channel == channel)
                    have.push_back (s);

            ASSERT_EQ (have.size(), want.size()) << "channel " << channel;
            for (size_t i = 0; i < have.size(); ++i)
            {
                // Moved before the start of playing, a note plays at the start.
                const auto expected = juce::jmax (0.0, (double) want[i].sample + shift);
                EXPECT_NEAR ((double) have[i].sample, expected, 1.0) << "channel " << channel << ", note " << i;
                EXPECT_EQ (have[i].note, want[i].note) << "channel " << channel << ", note " << i;
            }
        }

        // Every note ends where the reference's ends, moved as much, or where playing
        // ends: at the relocation or at Stop.
        for (const auto& s : got)
        {
            if (s.on || s.sample == relocation || s.sample == stop)
                continue;
            const auto same = std::any_of (reference.begin(), reference.end(), [&] (const Sent& r)
                                           { return ! r.on && r.channel == s.channel && std::abs ((double) r.sample + shift - (double) s.sample) <= 1.0; });
            EXPECT_TRUE (same) << "channel " << s.channel << ": a note ends at " << s.sample;
        }
    }
}

TEST_F (HostTimelineTest, AHumanizedStepNeverGoesOutBeforeItsVoicesStepBefore)
{
    // 1/32 at 300 BPM is 25 ms a step; full humanize moves steps by up to 40 ms, so a
    // step's moment often lies before its predecessor's. The notes of each voice still
    // go out in order, and no key begins while it sounds.
    for (int i = 0; i < 3; ++i)
        engine->editVoice (i, [] (Voice& v)
                           { v.division = 5; v.humanize = 1.0f; v.lock = 0.0f; });
    timeline.prepare (48000.0);
    run (3000, 97, [] (juce::int64 s)
         { return playingAt (300.0, s); });
    run (1, 97, [] (juce::int64 s)
         { auto t = playingAt (300.0, s); t.playing = false; return t; });

    EXPECT_TRUE (nothingSounds());
    for (int channel = 1; channel <= 3; ++channel)
    {
        const auto got = onsets (channel);
        EXPECT_GT (got.size(), 200u);
        EXPECT_TRUE (std::is_sorted (got.begin(), got.end())) << "channel " << channel;
    }
}

TEST_F (HostTimelineTest, ASetRestoredWhilePlayingPlaysEveryStepOnceOnTheGrid)
{
    // A host restores the plugin's state while playing, between any two blocks.
    for (int i = 0; i < 3; ++i)
        engine->editVoice (i, [] (Voice& v)
                           { v.division = 5; });
    timeline.prepare (48000.0);
    for (int b = 0; b < 400; ++b)
    {
        run (1, 256, [] (juce::int64 s)
             { return playingAt (300.0, s); });
        if (b % 3 == 1)
            engine->fromJSON (engine->toJSON());
    }

    for (int channel = 1; channel <= 3; ++channel)
    {
        const auto got = onsets (channel);
        ASSERT_EQ (got.size(), (size_t) ((position + 1199) / 1200)) << "channel " << channel;
        for (size_t k = 0; k < got.size(); ++k)
            ASSERT_EQ (got[k], (juce::int64) k * 1200) << "channel " << channel;
    }
}

TEST_F (HostTimelineTest, AHostBeatThatDriftsALittleMovesTheCountWithoutEndingOrRepeatingAnything)
{
    // A host with a beat but no sample position whose beat moves by 1/100 beat at one
    // block, either way (less than a relocation): from there the steps lie on its
    // beat, none plays twice or is left out (one moved before the block plays at its
    // start), and no note ends but where its step ends.
    for (const auto drift : { 0.01, -0.01 })
    {
        SCOPED_TRACE (testing::Message() << "drift " << drift << " beat");
        sent.clear();
        position = 0;
        timeline.prepare (48000.0);
        constexpr juce::int64 driftAt = 60 * 512;
        const auto hostBeat = [drift] (juce::int64 s)
        { return (double) s / 24000.0 + (s >= driftAt ? drift : 0.0); };
        run (200, 512, [&] (juce::int64 s)
             { auto t = playingAt (120.0, s); t.hasSamplePosition = false; t.hasBeatPosition = true; t.beatPosition = hostBeat (s); return t; });

        for (int channel = 1; channel <= 3; ++channel)
        {
            const auto stepBeats = std::pow (0.5, channel - 1);
            std::vector<double> expected;
            for (double k = 0;; k += 1.0)
            {
                auto at = k * stepBeats * 24000.0; // before the drift
                if (at >= (double) driftAt)
                    at = juce::jmax ((double) driftAt, (k * stepBeats - drift) * 24000.0);
                if (at >= (double) position - 0.5)
                    break;
                expected.push_back (at);
            }
            const auto got = onsets (channel);
            ASSERT_EQ (got.size(), expected.size()) << "channel " << channel;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR ((double) got[i], expected[i], 0.5) << "channel " << channel << ", step " << i;
        }

        // Every note-off lies where the voice's next note begins (or later, at the end).
        for (const auto& s : sent)
            if (! s.on)
            {
                const auto next = onsets (s.channel);
                EXPECT_TRUE (std::find (next.begin(), next.end(), s.sample) != next.end()) << "channel " << s.channel << " ends at " << s.sample;
            }
    }
}

TEST_F (HostTimelineTest, ATransportNoHostShouldGiveChangesNothingButWhereItPlays)
{
    // Each case for a few blocks after a good start, then good blocks again: every
    // event inside its block. (Built with the undefined behaviour checker, as the
    // core tests are in CI, an overflow or an out-of-range cast fails here.)
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        double bpm, beat;
        bool hasSample;
        juce::int64 sample;
    };
    const Case cases[] = {
        { "tempo not a number", nan, 0.0, true, 0 },
        { "infinite tempo", inf, 0.0, true, 0 },
        { "beat not a number", 120.0, nan, false, 0 },
        { "infinite beat", 120.0, -inf, false, 0 },
        { "huge beat", 120.0, 1.0e300, false, 0 },
        { "beat not a number with a sample position", 120.0, nan, true, 4 * 512 },
        { "huge beat with a sample position", 120.0, 1.0e300, true, 4 * 512 },
        { "last sample", 120.0, 0.0, true, std::numeric_limits<juce::int64>::max() - 10 },
        { "first sample", 999.0, 0.0, true, std::numeric_limits<juce::int64>::min() + 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        timeline.prepare (48000.0);
        for (int b = 0; b < 12; ++b)
        {
            auto t = playingAt (120.0, b * 512);
            if (b >= 4 && b < 8)
            {
                t.bpm = c.bpm;
                t.hasBeatPosition = true;
                t.beatPosition = c.beat;
                t.hasSamplePosition = c.hasSample;
                t.samplePosition = c.sample; // stuck there
            }
            juce::MidiBuffer out;
            timeline.process (t, 512, out);
            for (const auto m : out)
                ASSERT_TRUE (m.samplePosition >= 0 && m.samplePosition < 512);
        }
        juce::MidiBuffer out;
        timeline.stop (out);
    }

    // A bar and beat in the bar no host means, with the sample position and without.
    for (const auto& [bar, barBeat, beatsPerBar] : { std::tuple { std::numeric_limits<juce::int64>::max(), 1.0e300, 1024.0 },
                                                     { std::numeric_limits<juce::int64>::min(), -inf, 4.0 },
                                                     { (juce::int64) 3, nan, 4.0 },
                                                     { (juce::int64) 3, 1.0, 1.0e300 } })
    {
        timeline.prepare (48000.0);
        for (int b = 0; b < 12; ++b)
        {
            auto t = playingAt (120.0, b * 512);
            if (b >= 4 && b < 8)
            {
                t.hasBarPosition = true;
                t.bar = bar;
                t.barBeat = barBeat;
                t.beatsPerBar = beatsPerBar;
                t.hasSamplePosition = b % 2 == 0;
            }
            juce::MidiBuffer out;
            timeline.process (t, 512, out);
            for (const auto m : out)
                ASSERT_TRUE (m.samplePosition >= 0 && m.samplePosition < 512);
        }
    }
}

TEST_F (HostTimelineTest, ARelocationWithoutTheHostsBeatLandsOnItsGridAfterATempoChange)
{
    // 120 BPM, then 133 from beat 8; the host never gives its beat, only its tempo and
    // sample position, in every block or only where they change. It plays to beat 13,
    // goes back to beat 9.998 (after the change), to 13 again, back to 5.125 (before
    // the change, which it plays through again), to 13, and jumps ahead to beat 20,
    // where no block went before.
    constexpr double rate = 48000.0, changeBeat = 8.0;
    constexpr int blockSize = 300;
    const auto changeSample = changeBeat * 60.0 * rate / 120.0;
    const auto sampleOf = [&] (double beat)
    { return beat < changeBeat ? beat * 60.0 * rate / 120.0 : changeSample + (beat - changeBeat) * 60.0 * rate / 133.0; };
    const auto bpmAt = [&] (juce::int64 s)
    { return (double) s < changeSample ? 120.0 : 133.0; };

    for (const auto everyBlock : { true, false })
    {
        SCOPED_TRACE (everyBlock ? "the position in every block" : "the position only where it changes");
        timeline.prepare (rate);
        sent.clear();
        std::vector<std::pair<juce::int64, juce::int64>> stretches;
        auto given = -1.0; // the tempo the host gave last
        auto expected = (juce::int64) 0;

        for (const auto& [from, to] : { std::pair { 0.0, 13.0 }, { 9.998, 13.0 }, { 5.125, 13.0 }, { 20.0, 21.5 } })
        {
            position = std::llround (sampleOf (from));
            const auto blocks = (int) std::ceil ((sampleOf (to) - (double) position) / blockSize);
            stretches.push_back ({ position, position + (juce::int64) blocks * blockSize });
            run (blocks, blockSize, [&] (juce::int64 s)
                 {
                     const auto changed = bpmAt (s) != given || s != expected;
                     given = bpmAt (s);
                     expected = s + blockSize;
                     return everyBlock || changed ? playingAt (given, s) : HostTimeline::Transport {}; });
        }

        for (int channel = 1; channel <= 3; ++channel)
        {
            const auto stepBeats = std::pow (0.5, channel - 1);
            std::vector<double> grid;
            for (const auto& [start, end] : stretches)
                for (double k = 0; sampleOf (k * stepBeats) < (double) end - 0.5; k += 1.0)
                    if (sampleOf (k * stepBeats) >= (double) start - 0.5)
                        grid.push_back (sampleOf (k * stepBeats));

            const auto got = onsets (channel);
            ASSERT_EQ (got.size(), grid.size()) << "channel " << channel;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR ((double) got[i], grid[i], 0.5) << "channel " << channel << ", step " << i;
        }
    }
}

TEST_F (HostTimelineTest, ALongStretchPlayedBeforeATempoRampIsStillFoundByARelocation)
{
    // Two beats at 100 BPM, eight at 120, then a tempo of its own in each of 200
    // blocks, more than the count keeps; a relocation without the host's beat back
    // into the stretch at 120 still lands on its grid.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 300;
    const auto sampleOf = [] (double beat)
    { return 2.0 * 28800.0 + (beat - 2.0) * 24000.0; }; // from beat 2 on, at 120
    timeline.prepare (rate);

    run (192, blockSize, [] (juce::int64 s)
         { return playingAt (100.0, s); });
    run (640, blockSize, [] (juce::int64 s)
         { return playingAt (120.0, s); });
    for (int b = 0; b < 200; ++b)
        run (1, blockSize, [b] (juce::int64 s)
             { return playingAt (121.0 + b * 0.5, s); });

    sent.clear();
    position = (juce::int64) sampleOf (5.5) + 7;
    run (80, blockSize, [] (juce::int64 s)
         { return playingAt (120.0, s); });

    const auto got = onsets (3); // 1/16: from beat 5.75 on
    ASSERT_FALSE (got.empty());
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR ((double) got[k], sampleOf (5.75 + 0.25 * (double) k), 0.5) << "step " << k;
}

namespace
{
/** A host's tempo map of one change, from `before` to `after` BPM at `changeBeat`. */
struct OneChange
{
    double rate, changeBeat, before, after;
    double changeSample() const { return changeBeat * 60.0 * rate / before; }
    double beatAt (double s) const { return s < changeSample() ? s * before / (60.0 * rate) : changeBeat + (s - changeSample()) * after / (60.0 * rate); }
    double sampleAt (double b) const { return b < changeBeat ? b * 60.0 * rate / before : changeSample() + (b - changeBeat) * 60.0 * rate / after; }
    double bpmAt (double s) const { return s < changeSample() ? before : after; }
};
} // namespace

TEST_F (HostTimelineTest, ATempoChangeInsideABlockIsFollowedFromTheBlockThatReportsIt)
{
    // The host reports the tempo at each block's start and its exact beat, and does
    // not split its block at the change. Every step plays once; from the block after
    // the one the change falls in, each on the host's grid within half a sample, its
    // note ending where the next begins; in that block, no later than the old tempo
    // puts it. Up and down, with its beat rounded to the nearest 1/1920 too: there the
    // count is off by no more than half of that, nor than the last block allows, and
    // within half a sample again after a quarter second.
    struct Case
    {
        double rate;
        int block;
        double changeBeat, after;
        bool rounded;
    };
    const Case cases[] = {
        { 44100.0, 1024, 9.0, 133.0, false },
        { 44100.0, 32, 8.0, 133.0, false },
        { 96000.0, 4096, 9.0, 133.0, false },
        { 48000.0, 700, 8.3, 97.0, false },
        { 48000.0, 256, 9.0, 133.0, true },
        { 44100.0, 32, 9.0, 133.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, blocks of " << c.block << ", 120 to " << c.after << " at beat " << c.changeBeat << (c.rounded ? ", beat rounded" : ""));
        const OneChange map { c.rate, c.changeBeat, 120.0, c.after };
        sent.clear();
        position = 0;
        timeline.prepare (c.rate);
        const auto blocks = (int) std::ceil (map.sampleAt (20.0) / c.block);
        run (blocks, c.block, [&] (juce::int64 s)
             {
                 auto t = playingAt (map.bpmAt ((double) s), s);
                 t.hasBeatPosition = true;
                 t.beatPosition = c.rounded ? std::round (map.beatAt ((double) s) * 1920.0) / 1920.0 : map.beatAt ((double) s);
                 return t; });

        const auto changeBlockEnd = (std::floor (map.changeSample() / c.block) + 1.0) * c.block;
        const auto stepsOff = c.block * std::abs (1.0 - 120.0 / c.after) + 0.5; // what the change's block allows
        const auto roundedOff = juce::jmin (60.0 * c.rate / c.after / 3840.0, stepsOff) + 0.5;
        const auto settledAt = changeBlockEnd + 0.25 * c.rate;
        auto worstSettled = 0.0;
        for (int channel = 1; channel <= 3; ++channel)
        {
            const auto stepBeats = std::pow (0.5, channel - 1);
            const auto got = onsets (channel);
            std::vector<double> expected;
            for (double k = 0; map.sampleAt (k * stepBeats) < (double) position - 0.5; k += 1.0)
                expected.push_back (map.sampleAt (k * stepBeats));
            ASSERT_EQ (got.size(), expected.size()) << "channel " << channel;
            for (size_t i = 0; i < got.size(); ++i)
            {
                const auto inChangeBlock = expected[i] > map.changeSample() && expected[i] < changeBlockEnd;
                const auto settled = expected[i] < map.changeSample() || ! c.rounded || expected[i] >= settledAt;
                EXPECT_NEAR ((double) got[i], expected[i], inChangeBlock ? stepsOff : settled ? 0.5
                                                                                              : roundedOff)
                    << "channel " << channel << ", step " << i;
            }
        }
        for (const auto& e : sent)
            if (! e.on)
            {
                const auto next = onsets (e.channel);
                EXPECT_TRUE (std::find (next.begin(), next.end(), e.sample) != next.end()) << "channel " << e.channel << " ends at " << e.sample;
            }
        juce::ignoreUnused (worstSettled);
    }
}

TEST_F (HostTimelineTest, AHostsRoundedBeatAtOneTempoChangesNothing)
{
    // 133 BPM at 44.1 kHz (no step on a whole sample), the host's beat rounded to
    // 1/1920 in every block with its sample position: the steps stay on the exact grid.
    constexpr double rate = 44100.0, bpm = 133.0;
    timeline.prepare (rate);
    run (600, 300, [] (juce::int64 s)
         { auto t = playingAt (bpm, s); t.hasBeatPosition = true; t.beatPosition = std::round ((double) s * bpm / (60.0 * rate) * 1920.0) / 1920.0; return t; });
    const auto stepSamples = 60.0 * rate / bpm / 4.0;
    const auto got = onsets (3);
    ASSERT_EQ ((juce::int64) got.size(), (juce::int64) std::ceil ((double) position / stepSamples - 1.0e-9));
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_NEAR ((double) got[k], (double) k * stepSamples, 0.5) << "step " << k;
}

TEST_F (HostTimelineTest, AHostThatGivesTheBarAndTheBeatInTheBarRelocatesOntoItsGrid)
{
    // As an LV2 host without time:beat: the bar, the beat in the bar and the time
    // signature with the sample position, only where something changes; 120 BPM, then
    // 133 from beat 8. It plays to beat 13, goes back to beat 9.998 and to 5.125, then
    // jumps ahead to 20, where no block went before: each jump lands on the grid. In
    // 4/4 and in 6/8 (where the bar is three quarters and the beat in it counts eighths).
    constexpr int blockSize = 300;
    for (const auto& [beatsPerBar, beatUnit] : { std::pair { 4.0, 4 }, { 6.0, 8 } })
    {
        SCOPED_TRACE (testing::Message() << beatsPerBar << "/" << beatUnit);
        timeline.prepare (48000.0);
        sent.clear();
        std::vector<std::pair<juce::int64, juce::int64>> stretches;
        juce::int64 expected = -1;
        auto given = 0.0;
        for (const auto& [from, to] : { std::pair { 0.0, 13.0 }, { 9.998, 13.0 }, { 5.125, 13.0 }, { 20.0, 21.5 } })
        {
            position = std::llround (sampleOfBeat (from));
            const auto blocks = (int) std::ceil ((sampleOfBeat (to) - (double) position) / blockSize);
            stretches.push_back ({ position, position + (juce::int64) blocks * blockSize });
            run (blocks, blockSize, [&, bpb = beatsPerBar, unit = beatUnit] (juce::int64 s)
                 {
                     const auto bpm = beatOfSample ((double) s) < 8.0 ? 120.0 : 133.0;
                     const auto changed = s != expected || bpm != given;
                     expected = s + blockSize;
                     given = bpm;
                     if (! changed)
                         return HostTimeline::Transport {};
                     auto t = playingAt (bpm, s);
                     const auto inUnits = beatOfSample ((double) s) * unit / 4.0;
                     t.hasBarPosition = true;
                     t.bar = (juce::int64) std::floor (inUnits / bpb);
                     t.barBeat = (double) (float) (inUnits - (double) t.bar * bpb); // an atom:Float
                     t.beatsPerBar = bpb;
                     t.beatUnit = unit;
                     return t; });
        }

        for (int channel = 1; channel <= 3; ++channel)
        {
            const auto stepBeats = std::pow (0.5, channel - 1);
            std::vector<double> grid;
            for (const auto& [start, end] : stretches)
                for (double k = 0; sampleOfBeat (k * stepBeats) < (double) end - 0.5; k += 1.0)
                    if (sampleOfBeat (k * stepBeats) >= (double) start - 0.5)
                        grid.push_back (sampleOfBeat (k * stepBeats));
            const auto got = onsets (channel);
            ASSERT_EQ (got.size(), grid.size()) << "channel " << channel;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR ((double) got[i], grid[i], 0.5) << "channel " << channel << ", step " << i;
        }
        EXPECT_TRUE (nothingSounds() || ! sent.empty());
    }

    // A time signature no host means gives no beat.
    HostTimeline::Transport t;
    t.hasBarPosition = true;
    double beat = -1.0;
    for (const auto& [bpb, unit] : { std::pair { 0.0, 4 }, { 4.0, 0 }, { std::numeric_limits<double>::quiet_NaN(), 4 } })
    {
        t.beatsPerBar = bpb;
        t.beatUnit = unit;
        EXPECT_FALSE (HostTimeline::hostBeatOf (t, beat));
    }
}

TEST_F (HostTimelineTest, ATempoThatIsExactlyAFloatIsReadAsTheDecimalItStandsFor)
{
    EXPECT_EQ (HostTimeline::decimalTempo ((double) 97.3f), 97.3);
    EXPECT_EQ (HostTimeline::decimalTempo ((double) 123.45f), 123.45);
    EXPECT_EQ (HostTimeline::decimalTempo ((double) 133.333f), 133.333);
    EXPECT_EQ (HostTimeline::decimalTempo (120.0), 120.0);
    EXPECT_EQ (HostTimeline::decimalTempo (97.3), 97.3) << "a double's tempo stays as it is";
    EXPECT_EQ (HostTimeline::decimalTempo (1.0 / 3.0 * 300.0), 1.0 / 3.0 * 300.0);

    // 97.3 BPM at 96 kHz for ten minutes, the tempo given as a float: the last step on
    // the exact grid, and as many as it holds.
    constexpr double rate = 96000.0, bpm = 97.3;
    timeline.prepare (rate);
    constexpr int blockSize = 4096;
    const auto blocks = (int) (600.0 * rate / blockSize);
    run (blocks, blockSize, [] (juce::int64 s)
         { return playingAt ((double) (float) bpm, s); });
    const auto quarter = 60.0 * rate / bpm;
    const auto got = onsets (1);
    ASSERT_EQ ((juce::int64) got.size(), (juce::int64) std::ceil ((double) position / quarter - 1.0e-9));
    EXPECT_NEAR ((double) got.back(), (double) (got.size() - 1) * quarter, 0.5);
}

TEST_F (HostTimelineTest, APrepareEndsWhatSoundsInTheNextBlockAndTheGridGoesOnExactly)
{
    // A host that deactivates the plugin while a note sounds, and activates it again
    // (prepare at the same rate) to play on with its beat rounded to 1/1920: the notes
    // end at the next block's start, and the steps after lie on the exact grid.
    constexpr double rate = 44100.0, bpm = 133.0;
    timeline.prepare (rate);
    const auto rounded = [] (juce::int64 s)
    { auto t = playingAt (bpm, s); t.hasBeatPosition = true; t.beatPosition = std::round ((double) s * bpm / (60.0 * rate) * 1920.0) / 1920.0; return t; };
    run (333, 256, rounded);
    ASSERT_FALSE (nothingSounds());
    timeline.prepare (rate);
    const auto resumedAt = position;
    sent.clear();
    run (1, 256, [] (juce::int64)
         { return HostTimeline::Transport {}; }); // a host that says nothing yet
    ASSERT_EQ (sent.size(), 3u);
    for (const auto& e : sent)
        EXPECT_TRUE (! e.on && e.sample == resumedAt);
    sent.clear();
    run (300, 256, rounded);
    const auto stepSamples = 60.0 * rate / bpm / 4.0;
    const auto got = onsets (3);
    ASSERT_FALSE (got.empty());
    for (const auto at : got)
    {
        const auto k = std::round ((double) at / stepSamples);
        EXPECT_NEAR ((double) at, k * stepSamples, 0.5);
    }
}
