#pragma once

#include "MidiService.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

/**
    An in-memory MIDI service for tests, benchmarks and the demo.

    Outputs and inputs are added and removed at run time ("plug in", "unplug"), an
    open can be made to fail, every message an output receives is recorded with the
    time at which it was sent, and messages pushed into an input are delivered to its
    callback on a thread of that input's own, as a real MIDI input thread does.

    Every operation may be called from any thread.
*/
class VirtualMidiService : public MidiService
{
public:
    /** One message as an output received it. */
    struct SentMessage
    {
        double timeMs = 0.0; // time source reading when it was sent
        juce::MidiMessage message;
    };

    /** Reads "now" in milliseconds; defaults to juce::Time::getMillisecondCounterHiRes. */
    using TimeSource = std::function<double()>;

    VirtualMidiService();
    ~VirtualMidiService() override;

    //==============================================================================
    /** Adds ("plugs in") an output. An empty identifier is derived from the name. Returns the identifier.
        An identifier given again under another name is another device that took a
        freed number, as ALSA hands out client numbers: from then on the identifier's
        sent messages and open count are the new device's, and ports opened for the
        old one record apart, reaching neither.
    */
    juce::String addOutput (const juce::String& name, const juce::String& identifier = {});

    /** Removes ("unplugs") an output from the list. Ports already open keep working. */
    void removeOutput (const juce::String& identifier);

    /** Adds ("plugs in") an input at a position of the list (the end when negative or
        past it). An empty identifier is derived from the name. Returns the identifier.
        Under another name than it had, the identifier is another device's, as for
        outputs: messages pushed into it reach only ports opened from then on.
    */
    juce::String addInput (const juce::String& name, const juce::String& identifier = {}, int position = -1);

    /** Removes ("unplugs") an input from the list. Ports already open keep working. */
    void removeInput (const juce::String& identifier);

    /** While set, opening this output or input returns null. */
    void setOpenFails (const juce::String& identifier, bool shouldFail);

    /** Whether openOwnPorts succeeds, as on a machine with (true) or without (false,
        the default) a sequencer. The own ports then work like any added device, under
        the identifiers MidiService::ownOutputIdentifier and ownInputIdentifier.
    */
    void setOwnPortsSupported (bool supported);

    /** Replaces the clock used to stamp sent messages. */
    void setTimeSource (TimeSource source);

    //==============================================================================
    /** Every message sent to this output since it was added or last cleared. */
    std::vector<SentMessage> getSentMessages (const juce::String& identifier) const;

    /** Forgets the messages recorded for one output, or for all when the identifier is empty. */
    void clearSentMessages (const juce::String& identifier = {});

    /** How many times this output has been opened. */
    int getOpenCount (const juce::String& identifier) const;

    /** Called, on the sending thread, for every message any output receives. */
    std::function<void (const juce::String& identifier, const SentMessage&)> onMessageSent;

    //==============================================================================
    /** Queues a message for delivery to every started port of this input. Returns at once. */
    void pushMessage (const juce::String& inputIdentifier, const juce::MidiMessage& message);

    /** Blocks until every message pushed so far into this input has been delivered. */
    void waitUntilDelivered (const juce::String& inputIdentifier);

    //==============================================================================
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override;
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override;
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override;
    std::unique_ptr<MidiInputPort> openInput (const juce::String& identifier,
                                              juce::MidiInputCallback* callback) override;
    bool openOwnPorts() override;

    struct OutputRecord;
    struct InputRecord;
    class InputThread;

private:
    double now() const;
    juce::Array<juce::MidiDeviceInfo> listedOutputs() const; // callers hold the mutex
    juce::Array<juce::MidiDeviceInfo> listedInputs() const;

    mutable std::mutex mutex;
    TimeSource timeSource;
    juce::Array<juce::MidiDeviceInfo> outputList, inputList;
    std::map<juce::String, std::shared_ptr<OutputRecord>> outputs;
    std::map<juce::String, std::shared_ptr<InputRecord>> inputs;
    std::map<juce::String, bool> failingOpens;
    bool ownPortsSupported = false, ownPortsOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiService)
};
