#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

// The real-sequencer tests need the ALSA sequencer device; on machines without one
// (the build machines) the binary says so in one line and succeeds.
int main (int argc, char** argv)
{
    if (::access ("/dev/snd/seq", R_OK | W_OK) != 0)
    {
        std::printf ("pelmora-alsa-tests: skipped, no ALSA sequencer here (/dev/snd/seq is missing)\n");
        return 0;
    }

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
