#include "EngineTimer.h"

#include <chrono>
#include <cmath>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <pthread.h>
    #include <sched.h>
#endif

#if JUCE_LINUX
    #include <sys/prctl.h>
#endif

namespace
{
    // Our own clock reads are truncated to whole microseconds; waking a little after
    // the deadline makes sure the tick sees the due moment as reached.
    constexpr double wakeMarginMs = 0.002;

    void raisePriority()
    {
       #if JUCE_LINUX
        // The default timer slack of 50 us would be added to every wake-up.
        prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
       #endif

       #if JUCE_LINUX || JUCE_BSD
        sched_param param {};
        param.sched_priority = juce::jmax (1, sched_get_priority_max (SCHED_FIFO) - 10);
        if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) != 0)
        {
            // Not permitted: stay at normal priority.
        }
       #endif
    }

    double monotonicMs()
    {
        using namespace std::chrono;
        return duration<double, std::milli> (steady_clock::now().time_since_epoch()).count();
    }
}

EngineTimer::EngineTimer (Tick t) : tick (std::move (t)) {}

EngineTimer::~EngineTimer()
{
    stop();
}

double EngineTimer::sleepMsFor (double msUntilDue) noexcept
{
    if (! (msUntilDue > 0.0)) // NaN and the past: no sleep
        return 0.0;
    return juce::jmin (maxSleepMs, msUntilDue);
}

void EngineTimer::joinFinishedThread()
{
    // A thread told to stop from inside its own tick is still joinable; it can be
    // joined by anyone but itself.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void EngineTimer::start()
{
    const std::lock_guard<std::mutex> control (controlMutex);

    if (running)
        return;

    if (thread.joinable() && thread.get_id() == std::this_thread::get_id())
    {
        // Restarted from its own last tick: carry on with this thread.
        keepRunning = true;
        running = true;
        return;
    }

    joinFinishedThread();
    {
        const std::lock_guard<std::mutex> sl (sleepMutex);
        wakeRequested = false;
    }
    keepRunning = true;
    running = true;
    thread = std::thread ([this] { run(); });
}

void EngineTimer::stop()
{
    const std::lock_guard<std::mutex> control (controlMutex);

    // Also reaps a thread that was stopped from its own tick.
    keepRunning = false;
    running = false;
    wake();
    joinFinishedThread();
}

void EngineTimer::wake()
{
    {
        const std::lock_guard<std::mutex> sl (sleepMutex);
        wakeRequested = true;
    }
    sleeper.notify_one();
}

void EngineTimer::sleepUntil (double deadlineMs)
{
    using namespace std::chrono;
    const auto wait = duration<double, std::milli> (deadlineMs - monotonicMs());
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration> (wait);

    std::unique_lock<std::mutex> sl (sleepMutex);
    sleeper.wait_until (sl, deadline, [this]
                        { return wakeRequested || ! keepRunning; });
    wakeRequested = false;
}

void EngineTimer::run()
{
    raisePriority();

    // When nothing is due sooner, wake on a steady 1 ms grid rather than 1 ms after
    // each tick, so ticks come 1000 times a second however long each one takes (the
    // clock-loss check counts them). Grid points already passed are skipped, not caught up.
    auto gridPoint = monotonicMs();

    while (keepRunning)
    {
        const auto untilDue = tick();

        if (! keepRunning)
            break;

        const auto now = monotonicMs();
        if (gridPoint <= now)
            gridPoint += std::floor ((now - gridPoint) / maxSleepMs + 1.0) * maxSleepMs;

        const auto sleepMs = sleepMsFor (untilDue);
        const auto dueAt = now + sleepMs + wakeMarginMs;

        if (sleepMs > 0.0)
            sleepUntil (juce::jmin (dueAt, gridPoint));
    }
}
