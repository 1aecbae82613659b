/*
 * Checks the random draws behind voices and scales against a model written independently of the
 * program. The comparing tests seed a generator, hand the model a copy, run the program's call and
 * repeat the same draws in the model. They then compare both the results and the two generator
 * states, so an extra, missing or reordered draw fails even where the notes happen to agree. The
 * copy must be taken before the program draws, and the model must be asked in the program's own
 * order.
 */
#include "engine/ScaleManager.h"
#include "engine/SequencerRandom.h"
#include "engine/Voice.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    /** An independent model of the documented draws, fed by a copy of the generator,
        so that any change in what or how much the program consumes shows up.
    */
    struct ReferenceDraws
    {
        // Taken by value: the model advances its own generator, and the caller's is moved by the
        // program alone.
        explicit ReferenceDraws (SequencerGenerator copy) : gen (copy) {}

        // Both ends are possible: the largest 32-bit outputs round up to 2^32 in the cast to float
        // and give exactly 1. The comparisons with lock and gate probability rely on this being
        // the top of the range.
        float u() { return (float) gen() / 4294967296.0f; }

        // Rejection sampling on the low bits, with a not above b. For 0..4 the range is 5, so 3
        // bits are kept, and the values 5, 6 and 7 are thrown away and drawn again. The number of
        // outputs used therefore varies with the seed.
        int i (int a, int b)
        {
            // Returns before touching the generator, so a range of one value costs no draw.
            if (a == b)
                return a;
            const unsigned range = (unsigned) (b - a + 1);
            unsigned bits = 0;
            while ((1u << bits) < range)
                ++bits;
            for (;;)
                if (auto x = gen() & ((1u << bits) - 1); x < range)
                    return a + (int) x;
        }

        // The degree is drawn before the octave; swapping the two would give other notes from the
        // same seed. A reversed octave range shrinks to lo alone and then draws nothing for the
        // octave.
        int note (const std::vector<int>& table, int root, int lo, int hi)
        {
            const auto degree = i (0, (int) table.size() - 1);
            const auto octave = i (lo, std::max (lo, hi));
            return std::clamp (root + 12 * octave + table[(size_t) degree], 0, 127);
        }

        SequencerGenerator gen;
    };

    SequencerGenerator seeded (unsigned seed)
    {
        SequencerGenerator rng;
        rng.seed (seed);
        return rng;
    }
}

TEST (Voice, DefaultVoicePlaysMiddleCOnEveryStepUntilDrawn)
{
    Voice v;
    ASSERT_EQ (v.sequence.size(), 32u);
    ASSERT_EQ (v.gatePattern.size(), 32u);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (v.sequence[(size_t) i], 60);
        EXPECT_TRUE (v.gatePattern[(size_t) i]);
    }
    EXPECT_EQ (v.playingNote, -1);
    EXPECT_EQ (v.midiChannel, 1);
    EXPECT_EQ (v.division, 3);
    EXPECT_EQ (v.sequenceLength, 16);
}

TEST (SequencerRandom, UniformIntRejectsOnTheLowBitsAndConsumesNothingForOneValue)
{
    struct Case
    {
        int a, b;
    };
    // The ranges hold 5, 8, 12, 5, 3 and 7 values. Eight is a power of two and never rejects,
    // while the others do, so both paths are covered, as is a negative lower bound.
    for (auto c : { Case { 0, 4 }, Case { 0, 7 }, Case { 0, 11 }, Case { -2, 2 }, Case { 3, 5 }, Case { 0, 6 } })
    {
        for (unsigned seed = 1; seed < 40; ++seed)
        {
            auto rng = seeded (seed);
            ReferenceDraws ref (rng);
            const auto got = SequencerRandom::uniformInt (c.a, c.b, rng);
            EXPECT_EQ (got, ref.i (c.a, c.b)) << c.a << ".." << c.b << " seed " << seed;
            EXPECT_EQ (rng, ref.gen) << "consumed a different number of outputs";
            EXPECT_GE (got, c.a);
            EXPECT_LE (got, c.b);
        }
    }

    auto rng = seeded (7);
    const auto before = rng;
    EXPECT_EQ (SequencerRandom::uniformInt (4, 4, rng), 4);
    EXPECT_EQ (rng, before);
}

TEST (SequencerRandom, NormalUsesPairsOfUniformsAndDiscardsTheSecondDeviate)
{
    auto rng = seeded (99);
    ReferenceDraws ref (rng);

    for (int n = 0; n < 200; ++n)
    {
        float u, v, s;
        do
        {
            // The polar method: u and v are a point in the square from -1 to 1, drawn in that
            // order. Points outside the unit circle are drawn again, and so is the centre, where
            // the logarithm and the division by s would fail.
            u = 2.0f * ref.u() - 1.0f;
            v = 2.0f * ref.u() - 1.0f;
            s = u * u + v * v;
        } while (s > 1.0f || s == 0.0f);
        // Only u's deviate is used. The one v would give is dropped, not kept for the next call,
        // so every call starts with a fresh pair.
        const auto expected = 10.0f + 3.0f * u * std::sqrt (-2.0f * std::log (s) / s);

        EXPECT_FLOAT_EQ (SequencerRandom::normal (10.0f, 3.0f, rng), expected);
    }
    EXPECT_EQ (rng, ref.gen);
}

TEST (Voice, InitializeDrawsNoteThenGateForAll32Steps)
{
    Voice v;
    v.scale = 9; // pentatonic minor
    v.rootNote = 5;
    v.gateProbability = 0.6f;

    auto rng = seeded (12345);
    ReferenceDraws ref (rng);
    v.initializeRandomSequence (rng);

    for (size_t i = 0; i < 32; ++i)
    {
        // The model has to be asked for the note first and the gate second within each step.
        // Drawing all notes and then all gates would use the generator in another order.
        EXPECT_EQ (v.sequence[i], ref.note (ScaleManager::pentatonicMinorScale, 5, 3, 5)) << "step " << i;
        EXPECT_EQ (v.gatePattern[i], ref.u() <= 0.6f) << "step " << i;
    }
    EXPECT_EQ (rng, ref.gen);
}

TEST (Voice, AdvanceKeepsNudgesOrRedrawsInTheDocumentedOrder)
{
    Voice v;
    v.lock = 0.5f;
    v.mutation = 0.5f;
    v.gateProbability = 0.5f;
    auto rng = seeded (2024);
    v.initializeRandomSequence (rng);

    // Copied only after the voice was initialised, so that the model starts from the same
    // generator state and, below, from the same patterns.
    ReferenceDraws ref (rng);
    auto model = v;

    for (int pass = 0; pass < 500; ++pass)
    {
        // Only steps 0 to 15 are advanced, but the whole patterns are compared, so a write to one
        // of the later 16 steps would also fail.
        const auto step = pass % 16;
        v.advanceSequence (step, rng);

        auto& note = model.sequence[(size_t) step];
        // The first draw decides between redrawing and keeping. A redraw goes on to draw the note
        // and then the gate; a kept step takes a second draw for the nudge and leaves its gate
        // alone. A nudge may be 0, so the note can stay as it was.
        if (ref.u() > model.lock)
        {
            note = ref.note (ScaleManager::majorScale, 0, 3, 5);
            model.gatePattern[(size_t) step] = ref.u() <= model.gateProbability;
        }
        else if (ref.u() < model.mutation)
        {
            note = std::clamp (note + ref.i (-2, 2), 0, 127);
        }

        ASSERT_EQ (v.sequence, model.sequence) << "pass " << pass;
        ASSERT_EQ (v.gatePattern, model.gatePattern) << "pass " << pass;
    }
    EXPECT_EQ (rng, ref.gen);
}

TEST (Voice, AdvanceConsumptionEdges)
{
    Voice v;
    auto rng = seeded (5);

    // Out-of-range steps change and consume nothing.
    for (int step : { -1, 32, 1000 })
    {
        const auto before = rng;
        const auto pattern = v.sequence;
        v.advanceSequence (step, rng);
        EXPECT_EQ (rng, before);
        EXPECT_EQ (v.sequence, pattern);
    }

    // A kept step with mutation 0 consumes exactly the keep draw.
    v.lock = 1.0f;
    v.mutation = 0.0f;
    // With mutation above 0 a kept step takes a second draw, as the model in the test before this
    // one does. At 0 that draw is left out, so the generator must stand exactly one output further
    // on.
    auto expected = rng;
    expected.discard (1);
    v.advanceSequence (3, rng);
    EXPECT_EQ (rng, expected);
    EXPECT_EQ (v.sequence[3], 60);
}

TEST (Voice, DriftIsBoundedTo0And127AndFrozenRhythmKeepsItsGates)
{
    auto rng = seeded (77);
    // Each start is one away from a bound, so a nudge of 2 overshoots: 126 becomes 128 and is held
    // at 127, and 1 becomes -1 and is held at 0.
    for (int start : { 126, 1 })
    {
        Voice v;
        // No draw is above 1, so the step is never redrawn and only the nudges move its note.
        v.lock = 1.0f;
        v.mutation = 1.0f;
        v.gatePattern[0] = false;
        v.sequence[0] = start;
        std::set<int> seen;
        for (int pass = 0; pass < 400; ++pass)
        {
            v.advanceSequence (0, rng);
            ASSERT_GE (v.sequence[0], 0);
            ASSERT_LE (v.sequence[0], 127);
            ASSERT_FALSE (v.gatePattern[0]) << "a kept step keeps its gate";
            seen.insert (v.sequence[0]);
        }
        EXPECT_TRUE (seen.count (start == 126 ? 127 : 0)) << "the walk reaches the bound";
    }
}

TEST (ScaleManager, GenerateNoteRangesAndTables)
{
    auto rng = seeded (3);

    // One octave: only the degree is drawn, notes 50..61 for D major in octave 4.
    for (int n = 0; n < 300; ++n)
    {
        ReferenceDraws ref (rng);
        const auto note = ScaleManager::generateNote (0, 2, 4, 4, rng);
        // The seven degrees of the major scale are the only draw. The lowest note is 2 + 12 * 4 =
        // 50, and the highest degree, 11 semitones up, gives 61.
        ref.i (0, 6);
        EXPECT_EQ (rng, ref.gen);
        EXPECT_GE (note, 50);
        EXPECT_LE (note, 61);
    }

    // A reversed range draws every note in the lower bound's octave.
    for (int n = 0; n < 100; ++n)
    {
        const auto note = ScaleManager::generateNote (15, 0, 5, 2, rng);
        EXPECT_GE (note, 60);
        EXPECT_LE (note, 71);
    }

    // Out-of-range indices fall back to major; 1 and 6 share the minor table.
    EXPECT_EQ (&ScaleManager::getScale (16), &ScaleManager::majorScale);
    // Addresses are compared, not contents: getScale must return a reference to the shared table
    // itself.
    EXPECT_EQ (&ScaleManager::getScale (-1), &ScaleManager::majorScale);
    EXPECT_EQ (&ScaleManager::getScale (1), &ScaleManager::getScale (6));
    EXPECT_EQ (ScaleManager::getScale (13).size(), 8u);
    EXPECT_STREQ (ScaleManager::getScaleName (8), "Pent Maj");

    // The clamp guards out-of-range inputs.
    EXPECT_EQ (ScaleManager::generateNote (0, 11, 12, 12, rng) <= 127, true);
    // The root pulls the sum below zero whatever degree is drawn: -100 plus at most 11 is still
    // negative, so the note is held at 0.
    EXPECT_EQ (ScaleManager::generateNote (0, -100, 0, 0, rng), 0);
}

TEST (Voice, GateProbabilityExtremes)
{
    auto rng = seeded (11);
    Voice on;
    // Left at its default gate probability, so this also pins the default to one that lets every
    // draw through.
    on.initializeRandomSequence (rng);
    for (bool g : on.gatePattern)
        EXPECT_TRUE (g);

    Voice off;
    off.gateProbability = 0.0f;
    off.initializeRandomSequence (rng);
    for (bool g : off.gatePattern)
        EXPECT_FALSE (g);
}
