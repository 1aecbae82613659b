#include "engine/SequencerGenerator.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

// Every draw of the sequencer comes from this generator: for a seed it must give
// std::mt19937's outputs, wherever the caller makes the next state ahead, or a saved
// set with its seed would play other notes.
TEST (SequencerGenerator, GivesTheOutputsOfTheStandardTwisterWhereverTheStateIsMadeAhead)
{
    struct Schedule
    {
        const char* name;
        std::function<bool (int draw)> prepareBefore;
    };
    const Schedule schedules[] = {
        { "never", [] (int) { return false; } },
        { "before every draw", [] (int) { return true; } },
        { "at the first output of each state", [] (int n) { return n % 624 == 0; } },
        { "just before the state runs out", [] (int n) { return n % 624 == 623; } },
        { "now and then", [] (int n) { return n % 97 == 5 || n % 211 == 0; } },
    };

    for (const auto seed : { 0u, 1u, 777u, 5489u, 0x80000000u, 0xffffffffu })
    {
        for (const auto& schedule : schedules)
        {
            std::mt19937 reference (seed);
            SequencerGenerator generator (seed);

            for (int n = 0; n < 4 * 624 + 50; ++n)
            {
                if (schedule.prepareBefore (n))
                {
                    generator.prepareAhead();
                    generator.prepareAhead(); // a second call changes nothing
                }
                const auto expected = reference();
                ASSERT_EQ (generator(), expected) << "seed " << seed << ", prepared " << schedule.name << ", draw " << n;
            }
        }
    }

    // The default seed, and seeding again, as the standard one does.
    std::mt19937 reference;
    SequencerGenerator generator;
    generator.discard (1000);
    reference.discard (1000);
    EXPECT_EQ (generator(), reference());
    generator.seed (42);
    reference.seed (42);
    EXPECT_EQ (generator(), reference());
}

TEST (SequencerGenerator, CopiesDrawTheSameAndCompareByTheirNextOutputs)
{
    SequencerGenerator a (9);
    a.discard (620);
    auto b = a;
    EXPECT_EQ (a, b);

    // Making the state ahead is no difference between two generators.
    b.prepareAhead();
    EXPECT_EQ (a, b);

    for (int n = 0; n < 700; ++n)
        ASSERT_EQ (a(), b()) << n;
    EXPECT_EQ (a, b);

    b();
    EXPECT_NE (a, b);
    a();
    EXPECT_EQ (a, b);

    EXPECT_NE (SequencerGenerator (1), SequencerGenerator (2));
}
