#pragma once

#include <array>
#include <cstdint>

/**
    The generator behind every draw of the sequencer: the 32-bit Mersenne Twister, whose
    outputs for a seed are std::mt19937's for that seed, so a set and a seed play the
    same notes whatever drew them before.

    The twister makes its state 624 outputs at a time. std::mt19937 makes it in the draw
    that finds the last one used up, which makes that draw (and the audio block it falls
    in) several times dearer than any other. This one keeps the next 624 in a second
    buffer, which `prepareAhead` fills at a moment of the caller's choosing (a block with
    nothing to play); a draw that finds it filled only switches buffers. Where nobody
    prepares ahead, the draw makes it, as std::mt19937 does.

    A plain value: copies draw the same outputs, and two generators compare equal when
    their next outputs are the same. Not thread-safe; the engine guards it with its lock.
*/
class SequencerGenerator
{
public:
    using result_type = std::uint32_t;
    static constexpr result_type default_seed = 5489u;

    SequencerGenerator() noexcept { seed (default_seed); }
    explicit SequencerGenerator (result_type value) noexcept { seed (value); }

    static constexpr result_type min() noexcept { return 0; }
    static constexpr result_type max() noexcept { return 0xffffffffu; }

    /** Starts the outputs that std::mt19937 (value) gives. */
    void seed (result_type value) noexcept
    {
        auto& x = buffers[current];
        x[0] = value;
        for (std::uint32_t i = 1; i < stateSize; ++i)
            x[i] = 1812433253u * (x[i - 1] ^ (x[i - 1] >> 30)) + i;
        used = stateSize;
        nextReady = false;
    }

    result_type operator()() noexcept
    {
        if (used >= stateSize)
        {
            prepareAhead();
            current ^= 1;
            used = 0;
            nextReady = false;
        }

        auto y = buffers[current][used++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

    void discard (unsigned long long count) noexcept
    {
        for (; count > 0; --count)
            (*this)();
    }

    /** Makes the state of the 624 outputs after the present ones now, unless made
        already; changes no output.
    */
    void prepareAhead() noexcept
    {
        if (nextReady)
            return;

        const auto& x = buffers[current];
        auto& next = buffers[current ^ 1];
        constexpr std::uint32_t upper = 0x80000000u, lower = 0x7fffffffu;
        const auto mix = [] (std::uint32_t y) noexcept { return (y >> 1) ^ ((y & 1u) != 0 ? 0x9908b0dfu : 0u); };

        // As the twister's own pass in place, where each word from 227 on takes a
        // word made earlier in the same pass.
        std::uint32_t k = 0;
        for (; k < stateSize - shift; ++k)
            next[k] = x[k + shift] ^ mix ((x[k] & upper) | (x[k + 1] & lower));
        for (; k < stateSize - 1; ++k)
            next[k] = next[k + shift - stateSize] ^ mix ((x[k] & upper) | (x[k + 1] & lower));
        next[stateSize - 1] = next[shift - 1] ^ mix ((x[stateSize - 1] & upper) | (next[0] & lower));

        nextReady = true;
    }

    friend bool operator== (const SequencerGenerator& a, const SequencerGenerator& b) noexcept
    {
        return a.used == b.used && a.buffers[a.current] == b.buffers[b.current];
    }

    friend bool operator!= (const SequencerGenerator& a, const SequencerGenerator& b) noexcept { return ! (a == b); }

private:
    static constexpr std::uint32_t stateSize = 624, shift = 397;

    std::array<std::array<std::uint32_t, stateSize>, 2> buffers {};
    unsigned current = 0; // the buffer the present outputs come from
    std::uint32_t used = stateSize; // how many of them have been drawn
    bool nextReady = false; // the other buffer holds the state after them
};
