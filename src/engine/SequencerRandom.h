#pragma once

#include "SequencerGenerator.h"

#include <cmath>
#include <cstdint>

/**
    The three random primitives every draw of the sequencer goes through.

    Each consumes the generator's 32-bit outputs exactly as documented, so a fixed
    seed gives a fixed stream of notes, gates, velocities and timing offsets. The
    caller holds the engine's lock, which guards the generator.
*/
struct SequencerRandom
{
    /** One output converted to float and scaled by 2^-32: a value in [0, 1]. */
    static float uniform (SequencerGenerator& rng) noexcept
    {
        return static_cast<float> (rng()) * (1.0f / 4294967296.0f);
    }

    /** An integer in [a, b] by rejection on the low bits; a == b consumes nothing. */
    static int uniformInt (int a, int b, SequencerGenerator& rng) noexcept
    {
        if (a >= b)
            return a;

        // The fewest bits that hold range - 1 (1 to 32, as range is 2 to 2^32).
        const auto range = static_cast<std::uint64_t> (static_cast<std::int64_t> (b) - a) + 1;
        const auto bits = bitsFor (range - 1);

        const auto mask = bits >= 32 ? 0xffffffffull : ((std::uint64_t { 1 } << bits) - 1);

        for (;;)
        {
            const auto value = static_cast<std::uint64_t> (rng()) & mask;
            if (value < range)
                return static_cast<int> (static_cast<std::int64_t> (a) + static_cast<std::int64_t> (value));
        }
    }

    /** How many bits `value` needs: 0 for 0. */
    static int bitsFor (std::uint64_t value) noexcept
    {
#if defined(__GNUC__) || defined(__clang__)
        return value == 0 ? 0 : 64 - __builtin_clzll (value);
#else
        int bits = 0;
        for (; value != 0; value >>= 1)
            ++bits;
        return bits;
#endif
    }

    /** A normal deviate by the polar method in float; the second deviate is discarded. */
    static float normal (float mean, float sd, SequencerGenerator& rng) noexcept
    {
        float u, v, s;
        do
        {
            u = 2.0f * uniform (rng) - 1.0f;
            v = 2.0f * uniform (rng) - 1.0f;
            s = u * u + v * v;
        } while (s > 1.0f || s == 0.0f);

        return mean + sd * u * std::sqrt (-2.0f * std::log (s) / s);
    }
};
