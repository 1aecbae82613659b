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
    const auto listed = service.getOutputDevices();

    const juce::ScopedLock sl (deviceLock);
    availableDevices = listed;

    // A device that is gone gets nothing more: its sounding notes are ended while its
    // port may still take them (a loose cable may come back), and the port is closed.
    // When a device with that identifier is listed again, the next note opens it anew.
    for (auto it = openOutputs.begin(); it != openOutputs.end();)
    {
        const auto stillListed = std::any_of (listed.begin(), listed.end(), [&] (const juce::MidiDeviceInfo& info)
                                              { return info.identifier == it->first; });
        if (stillListed)
        {
            ++it;
            continue;
        }

        for (auto note = activeNotes.begin(); note != activeNotes.end();)
        {
            if (note->deviceID == it->first)
            {
                it->second->sendMessageNow (juce::MidiMessage::noteOff (clampChannel (note->channel), note->note & 0x7f, (juce::uint8) 0));
                if (sendTap != nullptr)
                    sendTap->noteSent (note->deviceID, clampChannel (note->channel), note->note & 0x7f, 0, false, -1);
                note = activeNotes.erase (note);
            }
            else
            {
                ++note;
            }
        }

        it = openOutputs.erase (it);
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

bool MIDIOutputManager::sendNoteOn (const juce::String& deviceID, int channel, int note, int velocity, int voiceIndex)
{
    const juce::ScopedLock sl (deviceLock);

    auto it = openOutputs.find (deviceID);
    if (it == openOutputs.end())
        return false;

    const auto vel = (juce::uint8) juce::jmin (127, (int) (juce::uint8) velocity);
    it->second->sendMessageNow (juce::MidiMessage::noteOn (clampChannel (channel), note & 0x7f, vel));
    activeNotes.insert ({ deviceID, channel, note });

    if (sendTap != nullptr)
        sendTap->noteSent (deviceID, clampChannel (channel), note & 0x7f, vel, true, voiceIndex);

    return true;
}

void MIDIOutputManager::sendNoteOff (const juce::String& deviceID, int channel, int note)
{
    const juce::ScopedLock sl (deviceLock);

    auto it = openOutputs.find (deviceID);
    if (it == openOutputs.end())
        return;

    it->second->sendMessageNow (juce::MidiMessage::noteOff (clampChannel (channel), note & 0x7f, (juce::uint8) 0));
    activeNotes.erase ({ deviceID, channel, note });

    if (sendTap != nullptr)
        sendTap->noteSent (deviceID, clampChannel (channel), note & 0x7f, 0, false, -1);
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
    {
        if (auto it = openOutputs.find (key.deviceID); it != openOutputs.end())
        {
            it->second->sendMessageNow (juce::MidiMessage::noteOff (clampChannel (key.channel), key.note & 0x7f, (juce::uint8) 0));

            if (sendTap != nullptr)
                sendTap->noteSent (key.deviceID, clampChannel (key.channel), key.note & 0x7f, 0, false, -1);
        }
    }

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

void MIDIOutputManager::setSendTap (SendTap* newTap)
{
    const juce::ScopedLock sl (deviceLock);
    sendTap = newTap;
}
