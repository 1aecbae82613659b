#pragma once

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/resource.h>
#include <vector>

/** The value at `fraction` (0..1) of the sorted values, nearest rank; 0 when empty. */
inline double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto rank = (size_t) std::ceil (fraction * (double) values.size());
    return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

/** CPU time (user and system) this process has used, in ms. */
inline double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
         + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

/** CPU time the calling thread has used, in ms. */
inline double threadCpuMs()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
}

/** The largest resident set this process has had, in MB. */
inline double peakRssMb()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0;
}
