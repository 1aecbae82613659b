#include <gtest/gtest.h>

// Engine and MIDI tests drive the engine through the time seam and need no message loop.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
