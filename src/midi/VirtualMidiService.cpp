/*
 * Simulates MIDI devices in memory: each identifier maps to a shared record, and open ports hold
 * that record, so they go on working after the device leaves the list. A send is stamped with the
 * time source, appended to the output's record and then reported through onMessageSent. A pushed
 * message is queued in the input's started ports, and each port's thread hands it to the callback.
 * Where locks nest, the service's mutex is taken first. Ports refer back to the service, so it
 * must outlive them.
 */
#include "VirtualMidiService.h"

#include <condition_variable>
#include <deque>
#include <thread>

struct VirtualMidiService::OutputRecord
{
    juce::String name; // of the device that holds the identifier
    std::mutex mutex;
    std::deque<SentMessage> sent; // a deque: recording never moves what was recorded
    int openCount = 0;
};

//==============================================================================
/** One open input port: a queue and the thread that delivers it to the callback. */
class VirtualMidiService::InputThread : public MidiInputPort
{
public:
    InputThread (VirtualMidiService& s, std::shared_ptr<InputRecord> r, juce::MidiInputCallback* cb);
    ~InputThread() override;

    void start() override
    {
        std::lock_guard<std::mutex> lock (mutex);
        started = true;
    }

    // Waits for a callback in progress, so calling it from that callback would wait for itself
    // forever. Messages still queued are dropped, not delivered.
    void stop() override
    {
        std::unique_lock<std::mutex> lock (mutex);
        started = false;
        queue.clear();
        idle.wait (lock, [this] { return ! delivering; });
        // Clearing the queue may be what makes the port idle: if the thread had not yet taken the
        // dropped messages, run has nothing to deliver and would not wake a caller blocked in
        // waitUntilIdle.
        idle.notify_all();
    }

    void push (const juce::MidiMessage& message)
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            if (! started)
                return; // a port that is not started hears nothing, as a real one
            queue.push_back (message);
        }
        wake.notify_one();
    }

    // Both conditions are needed, since run takes a message off the queue before delivering it:
    // during the last callback the queue is already empty.
    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> lock (mutex);
        idle.wait (lock, [this] { return queue.empty() && ! delivering; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return quit || ! queue.empty(); });

            if (quit)
                return;

            auto message = queue.front();
            queue.pop_front();
            // Set before unlocking, so stop and waitUntilIdle see the delivery while the mutex is
            // free. The callback runs unlocked so that pushes can go on, even from the callback
            // itself.
            delivering = true;
            lock.unlock();
            callback->handleIncomingMidiMessage (nullptr, message);
            lock.lock();
            delivering = false;
            idle.notify_all();
        }
    }

    VirtualMidiService& service;
    std::shared_ptr<InputRecord> record;
    juce::MidiInputCallback* callback;
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<juce::MidiMessage> queue;
    bool started = false, delivering = false, quit = false;
    std::thread thread;
};

struct VirtualMidiService::InputRecord
{
    juce::String name;
    std::vector<InputThread*> ports; // guarded by the service's mutex
    int openCount = 0;
};

VirtualMidiService::InputThread::InputThread (VirtualMidiService& s,
                                              std::shared_ptr<InputRecord> r,
                                              juce::MidiInputCallback* cb)
    : service (s), record (std::move (r)), callback (cb)
{
    thread = std::thread ([this] { run(); });
}

// The order matters: stop ends delivery, then the port leaves the record so pushMessage can no
// longer reach it, and only then does the thread quit. stop runs before the service's mutex is
// taken because the callback it waits for may need that mutex.
VirtualMidiService::InputThread::~InputThread()
{
    stop();
    {
        std::lock_guard<std::mutex> serviceLock (service.mutex);
        auto& ports = record->ports;
        ports.erase (std::remove (ports.begin(), ports.end(), this), ports.end());
    }
    {
        std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }
    wake.notify_all();
    thread.join();
}

//==============================================================================
namespace
{
    class VirtualOutputPort : public MidiOutputPort
    {
    public:
        VirtualOutputPort (VirtualMidiService& s,
                           std::shared_ptr<VirtualMidiService::OutputRecord> r,
                           juce::String id,
                           std::function<double()> clock)
            : service (s), record (std::move (r)), identifier (std::move (id)), now (std::move (clock))
        {
        }

        void sendMessageNow (const juce::MidiMessage& message) override
        {
            // The time is read before the record is locked: now takes the service's mutex, and
            // clearSentMessages holds that mutex while locking a record, so the opposite order
            // here could deadlock.
            VirtualMidiService::SentMessage sent { now(), message };
            {
                std::lock_guard<std::mutex> lock (record->mutex);
                record->sent.push_back (sent);
            }
            // Called with no lock held, so the handler may call back into the service, for example
            // getSentMessages.
            if (service.onMessageSent)
                service.onMessageSent (identifier, sent);
        }

    private:
        VirtualMidiService& service;
        std::shared_ptr<VirtualMidiService::OutputRecord> record;
        juce::String identifier;
        std::function<double()> now;
    };

    juce::Array<juce::MidiDeviceInfo> withoutIdentifier (const juce::Array<juce::MidiDeviceInfo>& list,
                                                         const juce::String& identifier)
    {
        juce::Array<juce::MidiDeviceInfo> result;
        for (auto& info : list)
            if (info.identifier != identifier)
                result.add (info);
        return result;
    }
}

//==============================================================================
VirtualMidiService::VirtualMidiService()
    : timeSource ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

VirtualMidiService::~VirtualMidiService() = default;

double VirtualMidiService::now() const
{
    // The source runs under the mutex, which is not recursive, so it must not call this service
    // back.
    std::lock_guard<std::mutex> lock (mutex);
    return timeSource();
}

void VirtualMidiService::setTimeSource (TimeSource source)
{
    std::lock_guard<std::mutex> lock (mutex);
    timeSource = std::move (source);
}

juce::String VirtualMidiService::addOutput (const juce::String& name, const juce::String& identifier)
{
    auto id = identifier.isNotEmpty() ? identifier : "virtual-out:" + name;
    std::lock_guard<std::mutex> lock (mutex);
    // Adding a listed identifier again moves it to the end instead of duplicating it. Under the
    // same name the record is kept, so a device unplugged and plugged in again still has its old
    // messages and open count.
    outputList = withoutIdentifier (outputList, id);
    outputList.add ({ name, id });
    // Under another name it is another device that took the identifier: its own
    // record, while ports opened for the old one keep theirs.
    if (auto it = outputs.find (id); it == outputs.end() || it->second->name != name)
    {
        outputs[id] = std::make_shared<OutputRecord>();
        outputs[id]->name = name;
    }
    return id;
}

void VirtualMidiService::removeOutput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mutex);
    outputList = withoutIdentifier (outputList, identifier);
}

juce::String VirtualMidiService::addInput (const juce::String& name, const juce::String& identifier, int position)
{
    auto id = identifier.isNotEmpty() ? identifier : "virtual-in:" + name;
    std::lock_guard<std::mutex> lock (mutex);
    inputList = withoutIdentifier (inputList, id);
    // The position counts entries once any old one with this identifier is out, and ignores the
    // own input, which listedInputs puts in front: with the own ports open, position 0 appears
    // second.
    inputList.insert (position, { name, id });
    if (auto it = inputs.find (id); it == inputs.end() || it->second->name != name)
    {
        inputs[id] = std::make_shared<InputRecord>();
        inputs[id]->name = name;
    }
    return id;
}

void VirtualMidiService::removeInput (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mutex);
    inputList = withoutIdentifier (inputList, identifier);
}

void VirtualMidiService::setOwnPortsSupported (bool supported)
{
    std::lock_guard<std::mutex> lock (mutex);
    ownPortsSupported = supported;
}

bool VirtualMidiService::openOwnPorts()
{
    std::lock_guard<std::mutex> lock (mutex);
    if (! ownPortsSupported)
        return false;

    // The own ports are not stored in outputList or inputList; the flag makes listedOutputs and
    // listedInputs put them first. Their records are made here because openOutput and openInput
    // expect one for each listed device.
    if (! ownPortsOpen)
    {
        ownPortsOpen = true;
        if (outputs.find (ownOutputIdentifier()) == outputs.end())
        {
            outputs[ownOutputIdentifier()] = std::make_shared<OutputRecord>();
            outputs[ownOutputIdentifier()]->name = ownOutputName();
        }
        if (inputs.find (ownInputIdentifier()) == inputs.end())
        {
            inputs[ownInputIdentifier()] = std::make_shared<InputRecord>();
            inputs[ownInputIdentifier()]->name = ownInputName();
        }
    }
    return true;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiService::listedOutputs() const
{
    auto list = outputList;
    if (ownPortsOpen)
        list.insert (0, { ownOutputName(), ownOutputIdentifier() });
    return list;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiService::listedInputs() const
{
    auto list = inputList;
    if (ownPortsOpen)
        list.insert (0, { ownInputName(), ownInputIdentifier() });
    return list;
}

void VirtualMidiService::setOpenFails (const juce::String& identifier, bool shouldFail)
{
    std::lock_guard<std::mutex> lock (mutex);
    failingOpens[identifier] = shouldFail;
}

std::vector<VirtualMidiService::SentMessage> VirtualMidiService::getSentMessages (const juce::String& identifier) const
{
    // The shared pointer keeps the record alive once the service's mutex is released, even if
    // addOutput replaces it meanwhile.
    std::shared_ptr<OutputRecord> record;
    {
        std::lock_guard<std::mutex> lock (mutex);
        auto it = outputs.find (identifier);
        if (it == outputs.end())
            return {};
        record = it->second;
    }
    std::lock_guard<std::mutex> lock (record->mutex);
    return { record->sent.begin(), record->sent.end() };
}

void VirtualMidiService::clearSentMessages (const juce::String& identifier)
{
    std::lock_guard<std::mutex> lock (mutex);
    for (auto& [id, record] : outputs)
    {
        if (identifier.isNotEmpty() && id != identifier)
            continue;
        std::lock_guard<std::mutex> recordLock (record->mutex);
        record->sent.clear();
    }
}

// Counts successful opens and does not fall when a port closes. Outputs are searched first, so an
// identifier used by both reports the output's count; an unknown one gives 0.
int VirtualMidiService::getOpenCount (const juce::String& identifier) const
{
    std::lock_guard<std::mutex> lock (mutex);
    if (auto it = outputs.find (identifier); it != outputs.end())
        return it->second->openCount;
    if (auto it = inputs.find (identifier); it != inputs.end())
        return it->second->openCount;
    return 0;
}

void VirtualMidiService::pushMessage (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    // Held for the whole loop because the ports are raw pointers: a port's destructor needs this
    // mutex to leave the list, so none can vanish here. push only queues, so no callback runs
    // under it.
    std::lock_guard<std::mutex> lock (mutex);
    if (auto it = inputs.find (inputIdentifier); it != inputs.end())
        for (auto* port : it->second->ports)
            port->push (message);
}

void VirtualMidiService::waitUntilDelivered (const juce::String& inputIdentifier)
{
    // The pointers are copied so that the wait happens without the service's mutex: a callback
    // that sends to an output needs it for the time stamp and could otherwise never finish.
    std::vector<InputThread*> ports;
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (auto it = inputs.find (inputIdentifier); it != inputs.end())
            ports = it->second->ports;
    }
    // The caller must not close these ports meanwhile.
    for (auto* port : ports)
        port->waitUntilIdle();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiService::getOutputDevices()
{
    std::lock_guard<std::mutex> lock (mutex);
    return listedOutputs();
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiService::getInputDevices()
{
    std::lock_guard<std::mutex> lock (mutex);
    return listedInputs();
}

std::unique_ptr<MidiOutputPort> VirtualMidiService::openOutput (const juce::String& identifier)
{
    std::shared_ptr<OutputRecord> record;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto list = listedOutputs();
        auto listed = std::any_of (list.begin(), list.end(), [&] (auto& info) { return info.identifier == identifier; });
        // An unplugged or failing device gives null and is not counted. A listed identifier has a
        // record from addOutput or openOwnPorts, so the lookup below finds one.
        if (! listed || failingOpens[identifier])
            return nullptr;
        record = outputs[identifier];
        ++record->openCount;
    }
    return std::make_unique<VirtualOutputPort> (*this, record, identifier, [this] { return now(); });
}

std::unique_ptr<MidiInputPort> VirtualMidiService::openInput (const juce::String& identifier,
                                                              juce::MidiInputCallback* callback)
{
    if (callback == nullptr)
        return nullptr;

    std::lock_guard<std::mutex> lock (mutex);
    const auto list = listedInputs();
    auto listed = std::any_of (list.begin(), list.end(), [&] (auto& info) { return info.identifier == identifier; });
    if (! listed || failingOpens[identifier])
        return nullptr;

    auto record = inputs[identifier];
    ++record->openCount;
    // The port's thread begins here but finds nothing to deliver, as push refuses messages until
    // start is called.
    auto port = std::make_unique<InputThread> (*this, record, callback);
    record->ports.push_back (port.get());
    return port;
}
