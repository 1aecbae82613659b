#pragma once

#include "Take.h"

#include <juce_audio_basics/juce_audio_basics.h>


/**
    Turns a Take into a Standard MIDI File, type 1, 960 ticks per quarter note.

    The first track holds the title (as its name), a 4/4 time signature and the tempo
    with its changes; then comes one track per voice that played a note, in voice
    order, named after the voice ("voice 1"), with its notes on the channels they
    were sent on. Every event sits at the tick of its time on the take's tempo map,
    rounded to the nearest tick, and every track ends at the end of the take.

    The render command and the recorder both write through here. Any thread; it
    touches nothing but the take and the file it is given.
*/
struct TakeWriter
{
    static constexpr int ticksPerQuarterNote = 960;

    /** The file's content. */
    static juce::MidiFile toMidiFile (const Take& take);

    /** Writes the file through AtomicFileWriter, so the target is either replaced whole
        or left as it was; a link is followed and kept. Fails, saying why, on a folder that
        is missing or not writable, a target that is not a regular file, or any failed write.
    */
    static juce::Result write (const Take& take, const juce::File& target);

    /** The tick of a moment on the take's tempo map (before the start: 0). */
    static juce::int64 tickAt (const Take& take, double timeMs);

    /** The name of a voice's track: "voice 1" for voice index 0. */
    static juce::String trackName (int voiceIndex);

    /** Ticks per millisecond at a tempo. */
    static double ticksPerMs (double bpm) noexcept { return bpm * (double) ticksPerQuarterNote / 60000.0; }

    /** The file's tempo field: microseconds per quarter note, in the three bytes it has. */
    static int microsecondsPerQuarter (double bpm) noexcept;

    /** The time signature of the first track: 4/4, a click every quarter (24 MIDI
        clocks) and 8 thirty-seconds to the quarter.
    */
    static juce::MidiMessage fourFourTime();
};
