#pragma once

#include <juce_core/juce_core.h>

/**
    What the command line asks for, and the texts the program prints about it.

    Parsing is a pure function of the arguments: it opens no file, prints nothing and
    reads no environment, so every case can be tested without starting the program.

    The first argument may name a mode of its own, which then parses the rest of the
    arguments itself (see `parse`); without one, the arguments are the window's options.
*/
struct CommandLine
{
    enum class Mode
    {
        window, // start the application window
        help, // print `helpText()` on stdout, exit 0
        version, // print `versionText()` on stdout, exit 0
        usageError // print `error` and `usageLine()` on stderr, exit `usageErrorExitCode`
    };

    /** The options of the window mode. */
    struct WindowOptions
    {
        /** The set to open at start; no file (juce::File()) starts with the default set. */
        juce::File setFile;

        /** False for this run when --no-update-check was given. */
        bool updateCheck = true;
    };

    Mode mode = Mode::window;
    WindowOptions window;

    /** One line (no newline) saying what is wrong, for `Mode::usageError`. */
    juce::String error;

    static constexpr int usageErrorExitCode = 2;

    /** Exit code when there is no graphical display to show the window on. */
    static constexpr int noDisplayExitCode = 1;

    //==============================================================================
    /** Parses the arguments after the program name. A relative set path is taken from
        `workingDirectory`. Any thread.
    */
    static CommandLine parse (const juce::StringArray& arguments, const juce::File& workingDirectory);

    /** The options of the window mode: [OPTION]... [SET.json], "--" ending the options. */
    static CommandLine parseWindowOptions (const juce::StringArray& arguments, const juce::File& workingDirectory);

    /** Every option, one line each; the first line is `usageLine()`. Ends with a newline. */
    static juce::String helpText();

    /** "Usage: pelmora [OPTION]... [SET.json]" */
    static juce::String usageLine();

    /** "Pelmora 1.0.0" */
    static juce::String versionText();

    /** True when the environment names a display (DISPLAY or WAYLAND_DISPLAY not empty). */
    static bool namesADisplay (const char* display, const char* waylandDisplay);

    /** The one line printed when there is no display to show the window on. */
    static juce::String noDisplayMessage();
};
