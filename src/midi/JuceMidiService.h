#pragma once

#include "MidiService.h"

/** The real MIDI service: a thin wrapper of juce::MidiOutput and juce::MidiInput.
    Where the platform has no MIDI service it simply lists no devices.
*/
class JuceMidiService : public MidiService
{
public:
    JuceMidiService() = default;

    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback* callback) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiService)
};
