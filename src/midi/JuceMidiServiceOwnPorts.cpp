// The own ports of JuceMidiService: "Pelmora Out" and "Pelmora Clock In", the
// framework's new devices on the program's own sequencer client.

#include "JuceMidiService.h"

#include <algorithm>
#include <vector>

#if JUCE_LINUX
 #include <unistd.h>
#endif

//==============================================================================
class JuceMidiService::OwnInputHub : public juce::MidiInputCallback
{
public:
    // Lives inside the input port that registers it; the hub keeps only a pointer, so it must be
    // removed before that port is gone.
    struct Listener
    {
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
    };

    // The framework's input thread. Delivery holds the lock, so a port that has
    // stopped or gone knows that no delivery to it is running.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override
    {
        // The mutex is not recursive and stays held during the callbacks, so a callback must not
        // start, stop, create or destroy a port of this hub: it would wait for itself.
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto* l : listeners)
            if (l->started)
                l->callback->handleIncomingMidiMessage (source, message);
    }

    void add (Listener* l)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.push_back (l);
    }

    void remove (Listener* l)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Having the lock means no delivery is under way, so the caller may destroy the listener
        // once this returns.
        listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
    }

    void setStarted (Listener* l, bool started)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        l->started = started;
    }

private:
    std::mutex mutex;
    std::vector<Listener*> listeners;
};

namespace
{
    class OwnOutputPort : public MidiOutputPort
    {
    public:
        OwnOutputPort (std::shared_ptr<juce::MidiOutput> o, std::shared_ptr<std::mutex> l)
            : output (std::move (o)), sendLock (std::move (l))
        {
        }

        // The framework's port keeps one encoder: two senders at once would mix their bytes.
        void sendMessageNow (const juce::MidiMessage& message) override
        {
            const std::lock_guard<std::mutex> lock (*sendLock);
            output->sendMessageNow (message);
        }

    private:
        // Shared with the service, so an opened port keeps the output and its lock alive even if
        // the service goes first.
        std::shared_ptr<juce::MidiOutput> output;
        std::shared_ptr<std::mutex> sendLock;
    };

    class OwnInputPort : public MidiInputPort
    {
    public:
        OwnInputPort (std::shared_ptr<JuceMidiService::OwnInputHub> h, juce::MidiInputCallback* cb)
            : hub (std::move (h))
        {
            listener.callback = cb;
            // Registers the address of a member, so this object must stay where it was built; the
            // listener starts out stopped and gets nothing until start().
            hub->add (&listener);
        }

        ~OwnInputPort() override { hub->remove (&listener); }

        void start() override { hub->setStarted (&listener, true); }
        void stop() override { hub->setStarted (&listener, false); }

    private:
        std::shared_ptr<JuceMidiService::OwnInputHub> hub;
        JuceMidiService::OwnInputHub::Listener listener;
    };

    /** Whether the platform's MIDI service can make ports. On Linux the framework's
        sequencer client misbehaves when asked for a port it cannot open, so the
        sequencer device is checked first.
    */
    bool canMakePorts()
    {
       #if JUCE_LINUX
        // Asks for read and write access, which is stricter than the check in serviceAvailable()
        // that the file exists.
        return ::access ("/dev/snd/seq", R_OK | W_OK) == 0;
       #else
        return true;
       #endif
    }
}

JuceMidiService::~JuceMidiService()
{
    const std::lock_guard<std::mutex> lock (ownPortsLock);
    if (ownInput != nullptr)
        ownInput->stop();
    // The input holds a plain pointer to the hub as its callback, so it is stopped and destroyed
    // while ownInputHub still keeps the hub alive.
    ownInput = nullptr;
    ownOutput = nullptr;
}

bool JuceMidiService::openOwnPorts()
{
    const std::lock_guard<std::mutex> lock (ownPortsLock);

    // ownOutput is set only when both ports were made, so it alone tells that an earlier call
    // succeeded.
    if (ownOutput != nullptr)
        return true;

    if (! serviceAvailable() || ! canMakePorts())
        return false;

    auto hub = std::make_shared<OwnInputHub>();
    std::shared_ptr<juce::MidiOutput> output (juce::MidiOutput::createNewDevice (ownOutputName()));
    auto input = juce::MidiInput::createNewDevice (ownInputName(), hub.get());

    // Nothing has been stored yet: if one port fails, the other closes with its local variable and
    // a later call can try again.
    if (output == nullptr || input == nullptr)
        return false;

    input->start();
    // An identifier such as "128-0" gives "128-". Keeping the dash matters: a bare "12" would also
    // match the ports of client 128.
    ownClientPrefix = output->getIdentifier().upToFirstOccurrenceOf ("-", true, false);
    ownInputHub = std::move (hub);
    ownOutput = std::move (output);
    ownOutputSendLock = std::make_shared<std::mutex>();
    ownInput = std::move (input);
    return true;
}

juce::Array<juce::MidiDeviceInfo> JuceMidiService::withOwnPort (juce::Array<juce::MidiDeviceInfo> list, bool input)
{
    const std::lock_guard<std::mutex> lock (ownPortsLock);

    // Without own ports there is nothing to hide, and an empty prefix would match, and so remove,
    // each entry of the list.
    if (ownClientPrefix.isEmpty())
        return list;

    list.removeIf ([this] (const juce::MidiDeviceInfo& info) { return info.identifier.startsWith (ownClientPrefix); });
    // The own port goes in at index 0 under its fixed name and identifier, in place of the
    // framework's entry removed above.
    list.insert (0, input ? juce::MidiDeviceInfo (ownInputName(), ownInputIdentifier())
                          : juce::MidiDeviceInfo (ownOutputName(), ownOutputIdentifier()));
    return list;
}

bool JuceMidiService::isOwnPort (const juce::String& identifier)
{
    // The fixed identifiers count as own even before the ports are open, so opening one then gives
    // null instead of asking the framework for it.
    if (identifier == ownOutputIdentifier() || identifier == ownInputIdentifier())
        return true;

    const std::lock_guard<std::mutex> lock (ownPortsLock);
    return ownClientPrefix.isNotEmpty() && identifier.startsWith (ownClientPrefix);
}

std::unique_ptr<MidiOutputPort> JuceMidiService::openOwnOutput (const juce::String& identifier)
{
    // isOwnPort() has released this non-recursive lock by now, so it is taken afresh and the
    // output is checked under it.
    const std::lock_guard<std::mutex> lock (ownPortsLock);
    if (identifier == ownOutputIdentifier() && ownOutput != nullptr)
        return std::make_unique<OwnOutputPort> (ownOutput, ownOutputSendLock);
    return nullptr; // the other ports of the own client are not offered
}

std::unique_ptr<MidiInputPort> JuceMidiService::openOwnInput (const juce::String& identifier, juce::MidiInputCallback* callback)
{
    const std::lock_guard<std::mutex> lock (ownPortsLock);
    // A null callback is refused here because the hub calls its started listeners without checking
    // the pointer.
    if (identifier == ownInputIdentifier() && ownInputHub != nullptr && callback != nullptr)
        return std::make_unique<OwnInputPort> (ownInputHub, callback);
    return nullptr;
}
