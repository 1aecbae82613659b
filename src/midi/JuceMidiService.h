#pragma once

#include "MidiService.h"

#include <mutex>

/** The real MIDI service: a thin wrapper of juce::MidiOutput and juce::MidiInput.
    Where the platform has no MIDI service it simply lists no devices.

    Its own ports (openOwnPorts) are the framework's new devices on the program's own
    sequencer client. The other ports of that client are left out of both lists, so
    the program never offers to send to or listen to itself.
*/
class JuceMidiService : public MidiService
{
public:
    JuceMidiService();
    ~JuceMidiService() override;

    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback* callback) override;
    bool openOwnPorts() override;

    /** Hands what the own input receives to the ports opened on it. */
    class OwnInputHub;

private:
    // The own ports (JuceMidiServiceOwnPorts.cpp).
    juce::Array<juce::MidiDeviceInfo> withOwnPort (juce::Array<juce::MidiDeviceInfo> list, bool input);
    bool isOwnPort (const juce::String& identifier);
    std::unique_ptr<MidiOutputPort> openOwnOutput (const juce::String& identifier);
    std::unique_ptr<MidiInputPort> openOwnInput (const juce::String& identifier, juce::MidiInputCallback* callback);

    std::mutex ownPortsLock;
    std::shared_ptr<OwnInputHub> ownInputHub;
    std::shared_ptr<juce::MidiOutput> ownOutput;
    std::shared_ptr<std::mutex> ownOutputSendLock;
    std::unique_ptr<juce::MidiInput> ownInput;
    juce::String ownClientPrefix; // "<client>-" of the framework's identifiers of the own ports


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiService)
};
