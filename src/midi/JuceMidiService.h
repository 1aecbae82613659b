#pragma once

#include "MidiService.h"

#include <atomic>
#include <functional>
#include <mutex>

/** The real MIDI service: a thin wrapper of juce::MidiOutput and juce::MidiInput.

    On Linux the devices come from the ALSA sequencer. Where its device file is
    missing, the service lists nothing and opens nothing without asking ALSA (whose
    library would print its own error line at every scan), and says once, through
    `report`, that MIDI devices are not available and why. It looks for the file
    again at every call, so a sequencer that appears later is used from then on.

    Its own ports (openOwnPorts) are the framework's new devices on the program's own
    sequencer client. The other ports of that client are left out of both lists, so
    the program never offers to send to or listen to itself.
*/
class JuceMidiService : public MidiService
{
public:
    /** Receives the one-line notice; prints it on stderr by default. Any thread. */
    using Reporter = std::function<void (const juce::String& line)>;

    /** The sequencer's device file is given for tests; the default is the system's. */
    explicit JuceMidiService (const juce::File& sequencerDevice = juce::File ("/dev/snd/seq"),
                              Reporter report = {});

    /** The notice given when the sequencer is missing. */
    static juce::String noSequencerMessage (const juce::File& sequencerDevice);

    /** Closes the own ports, if any. */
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
    /** True when the platform's MIDI service can be asked; says once when it cannot. */
    bool serviceAvailable();

    const juce::File sequencerDevice;
    const Reporter report;
    std::atomic<bool> toldUnavailable { false };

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
