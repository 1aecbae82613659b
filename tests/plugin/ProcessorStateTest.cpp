// The plugin's processor in this process, played block by block through a play head as
// a host plays it: the notes of a set against the render of the same set and seed, and
// the notes a restored instance goes on with against those of the instance it came from.

#include "PelmoraProcessor.h"

#include "capture/SetRenderer.h"
#include "engine/ConfigurationFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double bpm = 128.0;

struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

struct NoteOn
{
    int channel = 0, note = 0, velocity = 0;
    juce::int64 sample = 0;

    bool operator== (const NoteOn& o) const
    {
        return channel == o.channel && note == o.note && velocity == o.velocity && sample == o.sample;
    }
};

void PrintTo (const NoteOn& n, std::ostream* os)
{
    *os << "ch" << n.channel << " note " << n.note << " vel " << n.velocity << " at " << n.sample;
}

juce::int64 sampleOfBeat (double beat)
{
    return (juce::int64) std::llround (beat * 60.0 / bpm * rate);
}

/** Plays `processor` at a constant tempo from `fromBeat` to `toBeat` (playing starts
    there, as after a jump) in blocks of `blockSize`, and gives its note-ons.
*/
std::vector<NoteOn> play (PelmoraProcessor& processor, double fromBeat, double toBeat, int blockSize)
{
    FixedPlayHead head;
    processor.setPlayHead (&head);
    processor.setPlayConfigDetails (0, 0, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    std::vector<NoteOn> notes;
    juce::AudioBuffer<float> audio (0, blockSize);
    juce::MidiBuffer midi;
    const auto end = sampleOfBeat (toBeat);
    for (auto sample = sampleOfBeat (fromBeat); sample < end; sample += blockSize)
    {
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setTimeInSamples (sample);
        info.setPpqPosition ((double) sample * bpm / (60.0 * rate));
        head.info = info;

        processor.processBlock (audio, midi);
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                notes.push_back ({ m.getMessage().getChannel(), m.getMessage().getNoteNumber(),
                                   m.getMessage().getVelocity(), sample + m.samplePosition });
    }
    processor.setPlayHead (nullptr);
    return notes;
}

void seed (PelmoraProcessor& processor, juce::uint32 value)
{
    auto& engine = processor.getEngine();
    const juce::ScopedLock sl (engine.engineLock);
    engine.rng.seed (value);
}

void restore (PelmoraProcessor& processor, const juce::String& text)
{
    processor.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

juce::String stateOf (PelmoraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block.toString();
}

/** Four evolving voices at several divisions, two of them humanized, at 128 BPM. */
juce::String evolvingSet()
{
    PelmoraProcessor maker;
    auto& engine = maker.getEngine();
    while (engine.voices.size() < 4)
        engine.addVoice();
    for (int i = 0; i < 4; ++i)
        engine.editVoice (i, [i] (Voice& v)
                          {
            v.midiChannel = i + 1;
            v.division = 2 + i % 4;
            v.lock = 0.4f;
            v.mutation = 0.3f;
            v.gateProbability = 0.7f;
            v.humanize = i % 2 == 1 ? 0.6f : 0.0f; });
    engine.setTempo ((float) bpm);
    return stateOf (maker);
}
} // namespace

TEST (ProcessorState, PlaysTheSameNotesAsTheRenderOfItsSetAndSeed)
{
    const auto set = evolvingSet();
    constexpr int bars = 6;
    constexpr juce::uint32 seedValue = 4242;

    const auto rendered = SetRenderer::render (ConfigurationFile::parse (set.toRawUTF8(), set.getNumBytesAsUTF8()), bars, seedValue);
    ASSERT_TRUE (rendered.complete);

    // As the render does: the generator seeded, then the set loaded.
    PelmoraProcessor plugin;
    seed (plugin, seedValue);
    restore (plugin, set);
    const auto played = play (plugin, 0.0, bars * 4.0, 480);

    // The last bar aside: the render keeps the humanized steps that fall after its end.
    const auto lastBarMs = (bars - 1) * 4 * 60000.0 / bpm;
    std::vector<NoteOn> expected;
    for (const auto& e : rendered.take.events)
        if (e.isNoteOn && e.timeMs < lastBarMs)
            expected.push_back ({ e.channel, e.note, e.velocity, (juce::int64) std::llround (e.timeMs * rate / 1000.0) });

    std::vector<NoteOn> early;
    for (const auto& n : played)
        if ((double) n.sample < lastBarMs * rate / 1000.0)
            early.push_back (n);

    ASSERT_GT (expected.size(), 20u);
    ASSERT_EQ (early.size(), expected.size());
    for (size_t i = 0; i < early.size(); ++i)
    {
        EXPECT_EQ (early[i].channel, expected[i].channel) << "note " << i;
        EXPECT_EQ (early[i].note, expected[i].note) << "note " << i;
        EXPECT_EQ (early[i].velocity, expected[i].velocity) << "note " << i;
        EXPECT_LE (std::abs ((double) (early[i].sample - expected[i].sample)), 1.0) << "note " << i;
    }
}

TEST (ProcessorState, ARestoredInstanceGoesOnWithTheSameNotesForTheSameSeed)
{
    PelmoraProcessor first;
    seed (first, 7);
    restore (first, evolvingSet());
    ASSERT_FALSE (play (first, 0.0, 16.0, 256).empty()); // the patterns evolve as they play

    const auto saved = stateOf (first);
    PelmoraProcessor second;
    restore (second, saved);
    ASSERT_EQ (stateOf (second), saved);

    // Both go on from beat 16 with the same seed, in blocks of different sizes that
    // end on the same sample.
    seed (first, 99);
    seed (second, 99);
    const auto goesOn = play (first, 16.0, 40.0, 480);
    const auto restored = play (second, 16.0, 40.0, 1000);

    ASSERT_GT (goesOn.size(), 20u);
    EXPECT_EQ (restored.size(), goesOn.size());
    for (size_t i = 0; i < std::min (restored.size(), goesOn.size()); ++i)
        if (! (restored[i] == goesOn[i]))
        {
            ADD_FAILURE() << "note " << i << " of " << goesOn.size() << ": " << testing::PrintToString (restored[i])
                          << " instead of " << testing::PrintToString (goesOn[i]);
            break;
        }
    EXPECT_EQ (stateOf (second), stateOf (first)) << "and the patterns evolved alike";
}
