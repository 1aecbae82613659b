#pragma once

#include "Take.h"

#include <optional>

/**
    Plays a set on a virtual clock, as fast as it can compute, and hands on every
    note at its ideal time.

    The set gets an engine and an output manager of its own: nothing of a running
    program is touched and no MIDI device is needed. The notes are taken from the
    engine as its voices play them, so voices without a device are rendered too;
    mute, solo, gates, humanize and mutation play as the engine plays them live.
    Any thread.
*/
struct SetRenderer
{
    /** Receives a render's notes as they are made, in time order, on the rendering thread. */
    struct NoteSink
    {
        virtual ~NoteSink() = default;

        /** Called once, before any note: the tempo the set plays at. */
        virtual void begin (double bpm) = 0;

        /** Times are milliseconds from the start of the render (tick 0). Each voice's
            note-on is followed by its note-off before that voice's next note-on.
        */
        virtual void noteOn (int voiceIndex, int channel, int note, int velocity, double timeMs) = 0;
        virtual void noteOff (int voiceIndex, int channel, int note, double timeMs) = 0;

        /** Asked between the engine's wake-ups: true ends the render where it is
            (the summary then says it was stopped). Never by default.
        */
        virtual bool shouldStop() { return false; }
    };

    struct Summary
    {
        bool complete = true; // false when the engine stopped advancing (the sink has what came before)
        bool stopped = false; // the sink asked to stop before the bars were played
        double bpm = 120.0;
        double endMs = 0.0; // the end of the bars, or of the last note when a humanized one ends later
        int notes = 0;
    };

    /** A document the renderer can play: an object with a "voices" array. */
    static bool isPlayableSet (const juce::var& document);

    /** Plays `bars` bars of 4 beats at the set's tempo (held to 20..300 BPM, the
        internal clock's range) from tick 0, and hands each note to the sink as it is
        made: exactly the steps of those bars, each voice's steps counted on its own
        grid, so a humanized step of the last bar that falls after the end is there
        and one of the bar after that falls before it is not. Each note ends where
        its voice's next step begins, or at the end of the bars if that comes first
        (a humanized note that begins after the end ends with its next step). With
        a seed, the engine's generator is seeded with it before the set is loaded,
        so the result is the same on every run; without, it keeps the engine's seed
        from the system. Holds nothing but the engine, whatever the number of bars.
    */
    static Summary render (const juce::var& set, int bars, std::optional<juce::uint32> seed, NoteSink& sink);

    struct Result
    {
        Take take;
        bool complete = true;
    };

    /** The same render collected into a take that starts at 0 and ends at the
        summary's end (held in memory: for short renders and checks).
    */
    static Result render (const juce::var& set, int bars, std::optional<juce::uint32> seed);
};
