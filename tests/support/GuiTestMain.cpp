#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Component tests paint into images and pump the message loop: one GUI
// initialiser (message manager, fonts) for the whole binary. No display is needed.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
