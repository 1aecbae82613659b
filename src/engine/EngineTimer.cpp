#include "EngineTimer.h"

#include <cerrno>
#include <cmath>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    #include <pthread.h>
    #include <sched.h>
    #include <time.h>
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

   #if JUCE_LINUX || JUCE_BSD
    timespec toTimespec (double ms)
    {
        const auto ns = (long long) std::llround (ms * 1.0e6);
        return { (time_t) (ns / 1000000000LL), (long) (ns % 1000000000LL) };
    }

    double monotonicMs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }

    void sleepUntil (double deadlineMs)
    {
        const auto deadline = toTimespec (deadlineMs);
        while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR)
        {
        }
    }
   #else
    double monotonicMs() { return juce::Time::getMillisecondCounterHiRes(); }

    void sleepUntil (double deadlineMs)
    {
        const auto wait = deadlineMs - monotonicMs();
        if (wait > 0.0)
            std::this_thread::sleep_for (std::chrono::microseconds ((long long) (wait * 1000.0)));
    }
   #endif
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

void EngineTimer::start()
{
    if (running)
        return;

    keepRunning = true;
    running = true;
    thread = std::thread ([this] { run(); });
}

void EngineTimer::stop()
{
    if (! running)
        return;

    keepRunning = false;
    if (thread.joinable())
        thread.join();
    running = false;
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
