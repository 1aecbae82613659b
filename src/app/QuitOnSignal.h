#pragma once

#include <juce_events/juce_events.h>

#include <functional>

/**
    Turns SIGINT, SIGTERM and SIGHUP into a call on the message thread, so that the
    application can end as its Quit does, with every note ended and every clock
    stopped, but without asking about unsaved changes: whoever sent the signal
    wants the program gone, and a question nobody may be there to answer would
    keep it running.

    The signals themselves are caught by ExitSignals (installed by the constructor);
    this object watches its pipe from the message loop. Create it on the message
    thread after the framework's message manager exists (it replaces the
    framework's own SIGINT handler); `onSignal` is called on the message thread,
    once, with the signal's number. The same signal again before the program has
    ended ends the process at once.
*/
class QuitOnSignal
{
public:
    explicit QuitOnSignal (std::function<void (int signal)> onSignal);
    ~QuitOnSignal();

    /** False when the signals could not be caught, or where the message loop cannot watch
        the pipe (not Linux): they then end the program as by default.
    */
    bool isActive() const noexcept { return active; }

private:
    void pipeReadable();

    std::function<void (int)> onSignal;
    bool active = false;
    bool called = false;

    JUCE_DECLARE_NON_COPYABLE (QuitOnSignal)
};
