#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// The host loads plugins on its message thread, which is this one.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
