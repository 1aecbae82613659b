#include "MIDIOutputManager.h"

#include <algorithm>

MIDIOutputManager::MIDIOutputManager (MidiService& s) : service (s)
{
    refreshDeviceList();
}

MIDIOutputManager::~MIDIOutputManager()
{
    sendAllNotesOff();

    const juce::ScopedLock sl (deviceLock);
    openOutputs.clear();
}

void MIDIOutputManager::refreshDeviceList()
{
    const juce::ScopedLock sl (deviceLock);
    availableDevices = service.getOutputDevices();

    const auto listed = [this] (const juce::String& id)
    {
        return std::any_of (availableDevices.begin(), availableDevices.end(), [&id] (auto& info) { return info.identifier == id; });
    };

    // A port open on a device that went away stays open (its notes can still be
    // switched off), but on a real MIDI service it is bound to the device that has
    // gone: when one with its identifier is listed again, it is opened afresh.
    for (auto& [id, port] : openOutputs)
    {
        if (! listed (id))
            unplugged.insert (id);
        else if (unplugged.count (id) != 0)
            if (auto fresh = service.openOutput (id))
            {
                port = std::move (fresh);
                unplugged.erase (id);
            }
    }
}

int MIDIOutputManager::getNumDevices() const
{
    const juce::ScopedLock sl (deviceLock);
    return availableDevices.size();
}

juce::StringArray MIDIOutputManager::getDeviceNames() const
{
    const juce::ScopedLock sl (deviceLock);
    juce::StringArray names;
    for (auto& info : availableDevices)
        names.add (info.name);
    return names;
}

juce::MidiDeviceInfo MIDIOutputManager::getDeviceInfo (int index) const
{
    const juce::ScopedLock sl (deviceLock);
    if (juce::isPositiveAndBelow (index, availableDevices.size()))
        return availableDevices.getReference (index);
    return {};
}

bool MIDIOutputManager::isDeviceOpen (const juce::String& deviceID) const
{
    const juce::ScopedLock sl (deviceLock);
    return openOutputs.find (deviceID) != openOutputs.end();
}

void MIDIOutputManager::openDevice (const juce::String& deviceID, const juce::String&)
{
    const juce::ScopedLock sl (deviceLock);

    if (openOutputs.find (deviceID) != openOutputs.end())
        return;

    for (auto& info : availableDevices)
    {
        if (info.identifier == deviceID)
        {
            if (auto port = service.openOutput (info.identifier))
                openOutputs[deviceID] = std::move (port);
            return;
        }
    }
}

void MIDIOutputManager::sendNoteOn (const juce::String& deviceID, int channel, int note, int velocity)
{
    const juce::ScopedLock sl (deviceLock);

    auto it = openOutputs.find (deviceID);
    if (it == openOutputs.end())
        return;

    const auto vel = (juce::uint8) juce::jmin (127, (int) (juce::uint8) velocity);
    it->second->sendMessageNow (juce::MidiMessage::noteOn (clampChannel (channel), note & 0x7f, vel));
    activeNotes.insert ({ deviceID, channel, note });
}

void MIDIOutputManager::sendNoteOff (const juce::String& deviceID, int channel, int note)
{
    const juce::ScopedLock sl (deviceLock);

    auto it = openOutputs.find (deviceID);
    if (it == openOutputs.end())
        return;

    it->second->sendMessageNow (juce::MidiMessage::noteOff (clampChannel (channel), note & 0x7f, (juce::uint8) 0));
    activeNotes.erase ({ deviceID, channel, note });
}

void MIDIOutputManager::sendMessage (const juce::String& deviceID, const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (deviceLock);

    if (auto it = openOutputs.find (deviceID); it != openOutputs.end())
        it->second->sendMessageNow (message);
}

void MIDIOutputManager::sendAllNotesOff()
{
    const juce::ScopedLock sl (deviceLock);

    for (auto& key : activeNotes)
        if (auto it = openOutputs.find (key.deviceID); it != openOutputs.end())
            it->second->sendMessageNow (juce::MidiMessage::noteOff (clampChannel (key.channel), key.note & 0x7f, (juce::uint8) 0));

    activeNotes.clear();

    for (auto& [id, port] : openOutputs)
        for (int channel = 1; channel <= 16; ++channel)
            port->sendMessageNow (juce::MidiMessage::controllerEvent (channel, 123, 0));
}

std::set<MIDIOutputManager::NoteKey> MIDIOutputManager::getActiveNotes() const
{
    const juce::ScopedLock sl (deviceLock);
    return activeNotes;
}
