#include "EngineTimer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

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

bool EngineTimer::calledFromTick() const
{
    return std::this_thread::get_id() == tickThread.load();
}

void EngineTimer::joinFinishedThread()
{
    if (thread.joinable())
        thread.join();
}

void EngineTimer::start()
{
    // From the tick itself there is nothing to start: it runs, or is being stopped
    // by another thread, which may hold controlMutex while it waits for this tick.
    if (calledFromTick())
        return;

    const std::lock_guard<std::mutex> control (controlMutex);

    if (running)
        return;

    joinFinishedThread(); // one stopped from its own tick ends without being joined
    {
        const std::lock_guard<std::mutex> sl (sleepMutex);
        wakeRequested = false;
        threadBegun = false;
    }
    keepRunning = true;
    running = true;
    thread = std::thread ([this] { run(); });

    std::unique_lock<std::mutex> sl (sleepMutex);
    threadRunning.wait (sl, [this] { return threadBegun; });
}

void EngineTimer::stop()
{
    if (calledFromTick())
    {
        // The thread ends after this tick; whoever starts or stops it next joins it.
        keepRunning = false;
        running = false;
        return;
    }

    const std::lock_guard<std::mutex> control (controlMutex);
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

void EngineTimer::setSpinMs (double ms) noexcept
{
    spinMs = std::isfinite (ms) ? juce::jlimit (0.0, 5.0, ms) : 0.0;
}

double EngineTimer::sleepMsFor (double msUntilDue) noexcept
{
    if (! (msUntilDue > 0.0)) // NaN and the past: no sleep
        return 0.0;
    return msUntilDue;
}

bool EngineTimer::waitUntil (double deadlineMs)
{
    using namespace std::chrono;
    std::unique_lock<std::mutex> sl (sleepMutex);
    const auto woken = [this] { return wakeRequested.load() || ! keepRunning; };

    if (std::isinf (deadlineMs))
    {
        sleeper.wait (sl, woken);
    }
    else
    {
        const auto wait = duration<double, std::milli> (juce::jmax (0.0, deadlineMs - monotonicMs()));
        sleeper.wait_until (sl, steady_clock::now() + duration_cast<steady_clock::duration> (wait), woken);
    }

    const auto wasWoken = woken();
    wakeRequested = false;
    return wasWoken;
}

void EngineTimer::sleepUntilDue (double untilDueMs)
{
    const auto sleepMs = sleepMsFor (untilDueMs);
    if (! (sleepMs > 0.0))
        return;

    const auto now = monotonicMs();
    const auto dueAt = now + sleepMs + wakeMarginMs;

    if (std::isinf (sleepMs))
    {
        waitUntil (sleepMs);
        return;
    }

    // Most of the wait asleep; a wake-up comes a little late, so the last stretch is
    // spent watching the clock instead: as long as this machine's wake-ups have lately
    // been late (most of them), but no longer than the setting.
    const auto spin = juce::jmin (spinMs.load(), recentLatenessMs());
    const auto wakeAt = dueAt - spin;

    if (wakeAt > now)
    {
        if (waitUntil (wakeAt))
            return;
        noteLateness (monotonicMs() - wakeAt);
    }

    while (monotonicMs() < dueAt && keepRunning && ! wakeRequested.load())
    {
       #if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
       #endif
    }

    wakeRequested = false;
}

void EngineTimer::noteLateness (double ms)
{
    lateness[latenessWrite] = juce::jmax (0.0, ms);
    latenessWrite = (latenessWrite + 1) % lateness.size();
    latenessCount = juce::jmin (latenessCount + 1, lateness.size());

    // The estimate is the 90th percentile of the recent wake-ups, plus a little: the
    // spin costs its length at every wake-up, and covering the last tenth too would
    // cost more than the few microseconds those wake-ups are later.
    auto recent = lateness;
    const auto n = latenessCount;
    const auto rank = recent.begin() + (std::ptrdiff_t) juce::jmin (n - 1, (n * 9) / 10);
    std::nth_element (recent.begin(), rank, recent.begin() + (std::ptrdiff_t) n);
    latenessEstimateMs = *rank + 0.01;
}

double EngineTimer::recentLatenessMs() const
{
    // Until enough wake-ups are known, the whole setting.
    return latenessCount < 8 ? std::numeric_limits<double>::infinity() : latenessEstimateMs;
}

void EngineTimer::run()
{
    tickThread = std::this_thread::get_id();
    raisePriority();
    {
        const std::lock_guard<std::mutex> sl (sleepMutex);
        threadBegun = true;
    }
    threadRunning.notify_all();

    while (keepRunning)
    {
        const auto untilDue = tick();
        ++tickCount;

        if (! keepRunning)
            break;

        sleepUntilDue (untilDue);
    }

    tickThread = std::thread::id();
}
