#pragma once

#include <cstdlib>
#include <cstring>

/** Reads "--seconds N" from the command line; the default when absent or not positive. */
inline double benchSeconds (int argc, char** argv, double defaultSeconds)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--seconds") == 0)
            if (auto value = std::atof (argv[i + 1]); value > 0)
                return value;

    return defaultSeconds;
}
