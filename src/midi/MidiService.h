#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** An output port opened through a MidiService. Destroying it closes the port. */
class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;

    /** Sends one message immediately, on the calling thread. */
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
};

/** An input port opened through a MidiService. Destroying it closes the port. */
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;

    /** Starts delivering incoming messages to the callback given at opening. */
    virtual void start() = 0;

    /** Stops delivering. When this returns, no callback is running or will run. */
    virtual void stop() = 0;
};

/**
    The one seam between the program and the operating system's MIDI service.

    The application uses JuceMidiService; tests, benchmarks and the demo use
    VirtualMidiService. Nothing else in the program touches juce::MidiOutput or
    juce::MidiInput.

    All operations may be called from any thread.
*/
class MidiService
{
public:
    virtual ~MidiService() = default;

    /** The output devices, in the platform's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getOutputDevices() = 0;

    /** The input devices, in the platform's order. */
    virtual juce::Array<juce::MidiDeviceInfo> getInputDevices() = 0;

    /** Opens the output with this identifier; null when it cannot be opened. */
    virtual std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) = 0;

    /** Opens the input with this identifier, delivering to the callback once started
        (on a thread of the service's own); null when it cannot be opened.
        The callback must outlive the returned port.
    */
    virtual std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                                      juce::MidiInputCallback* callback)
        = 0;

    //==============================================================================
    /** Offers the program's own ports to the rest of the system: an output that synths
        and other programs connect to, and an input that a clock source connects to.
        While they exist the own output is the first entry of getOutputDevices and the
        own input the first of getInputDevices, under the fixed identifiers below, so a
        saved set routed to them finds them again in the next run; they open like any
        other device. Returns true when they exist; false, with nothing listed, where
        the platform's MIDI service cannot make ports (no sequencer). Calling it again
        changes nothing. Message thread.
    */
    virtual bool openOwnPorts() { return false; }

    static juce::String ownOutputName() { return "Pelmora Out"; }
    static juce::String ownInputName() { return "Pelmora Clock In"; }
    static juce::String ownOutputIdentifier() { return "pelmora:own-out"; }
    static juce::String ownInputIdentifier() { return "pelmora:own-clock-in"; }
};
