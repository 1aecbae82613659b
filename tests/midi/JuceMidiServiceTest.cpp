#include "midi/JuceMidiService.h"

#include <gtest/gtest.h>

#include <unistd.h>

// The real-sequencer side is in pelmora-alsa-tests; here, the machine without one.
TEST (JuceMidiService, WithoutASequencerNoOwnPortIsMadeOrListed)
{
    if (::access ("/dev/snd/seq", F_OK) == 0)
        GTEST_SKIP() << "this machine has a sequencer";

    JuceMidiService service;
    EXPECT_FALSE (service.openOwnPorts());
    EXPECT_FALSE (service.openOwnPorts()) << "asking again changes nothing";
    EXPECT_TRUE (service.getOutputDevices().isEmpty());
    EXPECT_TRUE (service.getInputDevices().isEmpty());
    EXPECT_EQ (service.openOutput (MidiService::ownOutputIdentifier()), nullptr);

    struct Silent : juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}
    } callback;
    EXPECT_EQ (service.openInput (MidiService::ownInputIdentifier(), &callback), nullptr);
}
