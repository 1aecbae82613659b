#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    The command line that renders a set to a MIDI file without a window:

        pelmora --render SET.json --bars N --output FILE.mid [--seed S]

    It needs no display, no message loop and no MIDI device. On success it prints one
    line (the file and the number of notes) and returns 0. On bad input (an unknown
    or repeated option, a missing value, N outside 1..10000, a seed that is not a
    whole number from 0 to 4294967295, a set that cannot be read or is not a set, an
    output that cannot be written) it prints one line to the error stream, writes
    nothing and returns 2. SIGINT, SIGTERM or SIGHUP before the file is written stop
    it: one line on the error stream, no file, and 128 + the signal's number.

    Called on the main thread before any application object exists.
*/
struct RenderCommand
{
    /** True when the arguments (without the program name) ask for a render. */
    static bool isRequested (const juce::StringArray& args);

    /** Runs the command on the arguments (without the program name); returns the exit code. */
    static int run (const juce::StringArray& args);

    /** The lines that the program's --help shows for these options. */
    static juce::String helpText();

    static constexpr int maxBars = 10000;
};
