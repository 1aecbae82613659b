#include "LoopbackOnly.h"

#include <gtest/gtest.h>

#include <cstdio>

// The Link tests join real sessions: only inside a namespace that has nothing but
// loopback (tests/link/run-in-netns.sh makes one), never on the machine's network.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    if (const auto why = whyNotLoopbackOnly(); ! why.empty())
    {
        std::printf ("skipped: %s\n", why.c_str());
        return 77;
    }

    return RUN_ALL_TESTS();
}
