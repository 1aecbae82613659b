#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/**
    Drives the engine from a thread of its own, waking at the moment the next thing
    is due instead of on a fixed 1 ms poll.

    After each tick it sleeps on an absolute deadline of the monotonic clock: until
    the next due moment the tick reports, but never longer than 1 ms, so edits from
    other threads (tempo, division, a new voice) take effect within 1 ms. When nothing
    is due sooner it wakes on a steady 1 ms grid, so there are 1000 ticks a second
    whatever each one costs. It asks for real-time priority and carries on quietly at
    normal priority where that is refused.

    `start`, `stop` and `wake` may be called from any thread, in any order, at once:
    they are applied one after the other. Called from inside the tick, `stop` ends the
    thread after that tick without waiting for it. Never call `start` or `stop` while
    holding a lock that the tick takes: `stop` waits for a running tick.
*/
class EngineTimer
{
public:
    /** Runs one tick and returns the milliseconds from now until the next due moment
        (infinity or any large value when nothing is due).
    */
    using Tick = std::function<double()>;

    explicit EngineTimer (Tick tick);

    /** Stops the thread; see stop(). */
    ~EngineTimer();

    /** Starts the thread; the first tick runs at once. Does nothing while running. */
    void start();

    /** Stops the thread, waiting for a running tick: no tick runs after this returns
        (unless it was called from the tick itself, which then is the last one).
    */
    void stop();

    /** Ends the present sleep at once, so the next tick runs now. Any thread. */
    void wake();

    /** True from `start` until `stop`. */
    bool isRunning() const noexcept { return running; }

    /** The longest the thread sleeps between two ticks, in ms. */
    static constexpr double maxSleepMs = 1.0;

    /** How long to sleep after a tick that reported `msUntilDue`: 0 to maxSleepMs. */
    static double sleepMsFor (double msUntilDue) noexcept;

private:
    void run();
    void sleepUntil (double deadlineMs);
    void joinFinishedThread();

    Tick tick;
    std::mutex controlMutex; // serialises start and stop
    std::mutex sleepMutex; // guards the wake-up flag
    std::condition_variable sleeper;
    bool wakeRequested = false;
    std::atomic<bool> running { false };
    std::atomic<bool> keepRunning { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineTimer)
};
