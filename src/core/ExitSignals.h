#pragma once

#include <juce_core/juce_core.h>

/**
    Catches the signals that ask a program to end: SIGINT (Ctrl+C in a terminal),
    SIGTERM (kill, a session logout, a service manager) and SIGHUP (a closed
    terminal), so that the program can end as its Quit does, notes and clocks
    stopped, instead of dying where it stands.

    The handler does only async-signal-safe work: it notes the first signal in an
    atomic and writes its number, one byte, to a pipe whose read end becomes
    readable. The program reacts on a thread of its own choosing (the window's
    message thread watches the pipe; the headless render reads it). The same
    signal a second time before the program has ended means whoever sends it will
    not wait (Ctrl+C twice): the process then ends at once with 128 + its number.
    Another of the three is not a second request (a logout sends SIGTERM and
    SIGHUP together) and changes nothing.

    SIGKILL and a crash cannot be caught; nothing here pretends otherwise.
*/
struct ExitSignals
{
    /** Installs the handlers and makes the pipe, once per process; later calls do
        nothing. Returns false when the pipe or a handler could not be set up (the
        signals then keep their default action). Main thread, before the threads
        that should not take these signals exist or with them unblocked; any
        thread may receive them.
    */
    static bool install();

    /** The read end of the pipe (non-blocking, close-on-exec), or -1 before
        install(). One byte, the signal's number, arrives per caught signal.
    */
    static int readFd() noexcept;

    /** The first signal caught since install() or reset(), 0 when none. Any thread. */
    static int received() noexcept;

    /** Reads every byte waiting in the pipe, without blocking; returns the last
        signal number read, 0 when the pipe was empty. Any one thread at a time.
    */
    static int drain() noexcept;

    /** Forgets the signals caught so far and empties the pipe, so the next signal
        counts as the first one again (for tests, which raise signals in-process).
    */
    static void reset() noexcept;

    /** The exit status that tells a parent the program ended because of `signal`. */
    static constexpr int exitStatusFor (int signal) noexcept { return 128 + signal; }

    /** "SIGTERM" and the like, for messages. */
    static juce::String nameOf (int signal);
};
