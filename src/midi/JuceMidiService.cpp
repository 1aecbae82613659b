/*
 * Lists and opens MIDI devices through JUCE, wrapping each opened device in a small port object
 * that owns it. Listing and opening both pass serviceAvailable() first, so a missing sequencer
 * gives an empty list or a null port. Identifiers that belong to the program's own ports are then
 * routed to the own-port methods, and the rest go to the framework.
 */
#include "JuceMidiService.h"

#include <cstdio>

namespace
{
    class JuceOutputPort : public MidiOutputPort
    {
    public:
        explicit JuceOutputPort (std::unique_ptr<juce::MidiOutput> o) : output (std::move (o)) {}

        void sendMessageNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    private:
        std::unique_ptr<juce::MidiOutput> output;
    };

    class JuceInputPort : public MidiInputPort
    {
    public:
        explicit JuceInputPort (std::unique_ptr<juce::MidiInput> i) : input (std::move (i)) {}
        // Stops the input before the member is destroyed, so a port dropped without stop() still
        // ends its callbacks first.
        ~JuceInputPort() override { input->stop(); }

        void start() override { input->start(); }
        void stop() override { input->stop(); }

    private:
        std::unique_ptr<juce::MidiInput> input;
    };
}

JuceMidiService::JuceMidiService (const juce::File& device, Reporter r)
    : sequencerDevice (device)
    , report (r ? std::move (r) : Reporter ([] (const juce::String& line) { std::fprintf (stderr, "%s\n", line.toRawUTF8()); }))
{
}

juce::String JuceMidiService::noSequencerMessage (const juce::File& device)
{
    return "Pelmora: MIDI devices are not available: no ALSA sequencer (" + device.getFullPathName()
         + "): load the snd-seq module or start a sound server";
}

bool JuceMidiService::serviceAvailable()
{
   #if JUCE_LINUX || JUCE_BSD
    if (! sequencerDevice.exists())
    {
        // exchange() returns the old value, so when several threads find the device file missing
        // at once, just one of them reports it.
        if (! toldUnavailable.exchange (true))
            report (noSequencerMessage (sequencerDevice));

        return false;
    }

    toldUnavailable = false; // should it go again, say so again
   #endif
    return true;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiService::getOutputDevices()
{
    if (! serviceAvailable())
        return {};

    return withOwnPort (juce::MidiOutput::getAvailableDevices(), false);
}

juce::Array<juce::MidiDeviceInfo> JuceMidiService::getInputDevices()
{
    if (! serviceAvailable())
        return {};

    return withOwnPort (juce::MidiInput::getAvailableDevices(), true);
}

std::unique_ptr<MidiOutputPort> JuceMidiService::openOutput (const juce::String& identifier)
{
    if (! serviceAvailable())
        return nullptr;

    // A null result for an own identifier is final: it is not passed on to the framework's
    // openDevice().
    if (isOwnPort (identifier))
        return openOwnOutput (identifier);

    if (auto output = juce::MidiOutput::openDevice (identifier))
        return std::make_unique<JuceOutputPort> (std::move (output));

    return nullptr;
}

std::unique_ptr<MidiInputPort> JuceMidiService::openInput (const juce::String& identifier,
                                                           juce::MidiInputCallback* callback)
{
    if (! serviceAvailable())
        return nullptr;

    if (isOwnPort (identifier))
        return openOwnInput (identifier, callback);

    // The framework opens an input stopped; messages reach the callback only after start() on the
    // returned port.
    if (auto input = juce::MidiInput::openDevice (identifier, callback))
        return std::make_unique<JuceInputPort> (std::move (input));

    return nullptr;
}
