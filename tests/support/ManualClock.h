#pragma once

#include <atomic>
#include <functional>

/** A settable "now" for the time seam: tests move it and call the callbacks themselves. */
class ManualClock
{
public:
    explicit ManualClock (double startMs = 1000.0) : nowMs (startMs) {}

    double now() const { return nowMs.load(); }
    void set (double ms) { nowMs = ms; }
    void advance (double ms) { nowMs = nowMs.load() + ms; }

    std::function<double()> source() const
    {
        return [this] { return now(); };
    }

private:
    std::atomic<double> nowMs;
};
