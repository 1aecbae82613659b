#pragma once

#include "midi/MidiService.h"

/**
    The MIDI service of the plugin: no devices at all. The plugin's notes go to the
    host's MIDI output, so the engine's output manager finds nothing to open and sends
    nothing. Any thread.
*/
class NoDeviceMidiService : public MidiService
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return {}; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return {}; }
};
