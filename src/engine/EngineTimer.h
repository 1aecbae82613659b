#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/**
    Drives the engine from a thread of its own, waking only when something is due.

    After each tick it sleeps until the due moment the tick reports, however far off
    (for ever when nothing is due), and `wake` ends the sleep at once: whatever can
    bring a due moment earlier (an edit, a tempo change, a queued event) calls it, so
    the change is acted on at once instead of at the next poll. The last `spinMs`
    before the due moment are spent watching the clock rather than asleep, since a
    sleeping thread wakes a little late. It asks for real-time priority and carries on
    quietly at normal priority where that is refused.

    The spin is as long as this machine's recent wake-ups were late (their 90th
    percentile, plus 10 us), never longer than `spinMs`: where wake-ups are prompt it
    costs next to nothing.

    `start`, `stop` and `wake` may be called from any thread, in any order, at once:
    they are applied one after the other. Called from inside the tick, `stop` ends the
    thread after that tick without waiting for it, and `start` does nothing. Never call
    `start` or `stop` while holding a lock that the tick takes: `stop` waits for a
    running tick.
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

    /** Starts the thread; the first tick runs at once. Returns once the thread runs
        (at its priority), so that a `wake` right after reaches it without a new
        thread's start-up delay. Does nothing while running or when called from the
        tick.
    */
    void start();

    /** Stops the thread, waiting for a running tick: no tick runs after this returns
        (unless it was called from the tick itself, which then is the last one).
    */
    void stop();

    /** Ends the present sleep at once, so the next tick runs now. Any thread. */
    void wake();

    /** True from `start` until `stop`. */
    bool isRunning() const noexcept { return running; }

    /** How long to sleep after a tick that reported `msUntilDue`: that long, 0 for the
        past and NaN, infinity when nothing is due.
    */
    static double sleepMsFor (double msUntilDue) noexcept;

    /** The stretch before each due moment spent spinning instead of asleep, in ms
        (0 turns it off; at most 5). Any thread; read at each sleep.
    */
    void setSpinMs (double ms) noexcept;
    double getSpinMs() const noexcept { return spinMs; }

    static constexpr double defaultSpinMs = 0.2;

    /** How many ticks have run since construction. Any thread. */
    juce::uint64 getTickCount() const noexcept { return tickCount; }

private:
    void run();
    void sleepUntilDue (double untilDueMs);
    bool waitUntil (double deadlineMs);
    void noteLateness (double ms);
    double recentLatenessMs() const;
    void joinFinishedThread();
    bool calledFromTick() const;

    Tick tick;
    std::mutex controlMutex; // serialises start and stop
    std::mutex sleepMutex; // guards the wake-up flag
    std::condition_variable sleeper;
    std::atomic<bool> wakeRequested { false };
    std::condition_variable threadRunning; // with sleepMutex: the thread has begun
    bool threadBegun = false;
    std::atomic<double> spinMs { defaultSpinMs };
    std::atomic<juce::uint64> tickCount { 0 };

    // How late the recent wake-ups came (timer thread only).
    std::array<double, 64> lateness {};
    size_t latenessWrite = 0, latenessCount = 0;
    double latenessEstimateMs = 0.0;
    std::atomic<bool> running { false };
    std::atomic<bool> keepRunning { false };
    std::thread thread;
    std::atomic<std::thread::id> tickThread {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineTimer)
};
