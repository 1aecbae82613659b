#pragma once

#include "Take.h"

#include <optional>

/**
    Plays a set on a virtual clock, as fast as it can compute, and captures every
    note at its ideal time.

    The set gets an engine, an output manager and outputs of its own: nothing of a
    running program is touched and no MIDI device is needed. Every voice of that
    private copy is routed to an output of its own that the take captures, so voices
    without a device are rendered too; mute, solo, gates, humanize and mutation play
    as the engine plays them live. Any thread.
*/
struct SetRenderer
{
    struct Result
    {
        Take take;
        bool complete = true; // false when the engine stopped advancing (the take holds what came before)
    };

    /** A document the renderer can play: an object with a "voices" array. */
    static bool isPlayableSet (const juce::var& document);

    /** Plays `bars` bars of 4 beats at the set's tempo (held to 20..300 BPM, the
        internal clock's range) from tick 0. With a seed, the
        engine's generator is seeded with it before the set is loaded, so the result
        is the same on every run; without, it keeps the engine's seed from the system.
        Notes still sounding at the end get their note-off there.
    */
    static Result render (const juce::var& set, int bars, std::optional<juce::uint32> seed);
};
