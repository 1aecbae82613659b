#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Runs on a real X display (the tests start it under xvfb-run): real windows, the
// real message loop and real threads.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Present this process to the framework as a standalone application, as the real
    // one is: only then does it make Xlib thread-safe and install its X error handler
    // (a bare X server without a window manager answers some requests with errors).
    juce::JUCEApplicationBase::createInstance = +[]() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
