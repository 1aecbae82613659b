#include "MIDIOutputManager.h"

#include "DeviceIdentity.h"

#include <algorithm>
#include <limits>

MIDIOutputManager::MIDIOutputManager (MidiService& s) : service (s)
{
    refreshDeviceList();
}

MIDIOutputManager::~MIDIOutputManager()
{
    sendAllNotesOff();

    const juce::ScopedLock sl (deviceLock);
    slotOf.clear();
    slots.clear();
}

//==============================================================================
MIDIOutputManager::OpenPort* MIDIOutputManager::portFor (PortHandle handle) const
{
    if (! juce::isPositiveAndBelow (handle.slot, (int) slots.size()) || slotGenerations[(size_t) handle.slot] != handle.generation)
        return nullptr;
    return slots[(size_t) handle.slot].get();
}

MIDIOutputManager::OpenPort* MIDIOutputManager::portFor (const juce::String& deviceID) const
{
    const auto it = slotOf.find (deviceID);
    return it == slotOf.end() ? nullptr : slots[(size_t) it->second].get();
}

void MIDIOutputManager::closeSlot (int slot)
{
    slotOf.erase (slots[(size_t) slot]->deviceID);
    slots[(size_t) slot] = nullptr;
    ++slotGenerations[(size_t) slot]; // every handle of it is stale from now on
}

//==============================================================================
void MIDIOutputManager::refreshDeviceList()
{
    const auto listed = service.getOutputDevices();

    const juce::ScopedLock sl (deviceLock);
    availableDevices = listed;

    // A device that is gone gets nothing more: its sounding notes are ended while its
    // port may still take them (a loose cable may come back), and the port is closed.
    // An identifier listed under another name is another device that took the freed
    // number: the port opened for the old one goes too, and none of its notes or
    // connections is handed to the newcomer. When a device with that identifier is
    // listed again, the next note opens it anew.
    for (int slot = 0; slot < (int) slots.size(); ++slot)
    {
        auto* open = slots[(size_t) slot].get();
        if (open == nullptr)
            continue;

        const auto stillListed = std::any_of (listed.begin(), listed.end(), [open] (const juce::MidiDeviceInfo& info)
                                              { return info.identifier == open->deviceID && info.name == open->deviceName; });
        if (stillListed)
            continue;

        endNotesUnlocked (*open);
        closeSlot (slot);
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
    return portFor (deviceID) != nullptr;
}

juce::MidiDeviceInfo MIDIOutputManager::findDevice (const juce::String& deviceID, const juce::String& deviceName) const
{
    const juce::ScopedLock sl (deviceLock);
    return DeviceIdentity::find (availableDevices, deviceID, deviceName);
}

void MIDIOutputManager::openDevice (const juce::String& deviceID, const juce::String& deviceName)
{
    openPort (deviceID, deviceName);
}

MIDIOutputManager::PortHandle MIDIOutputManager::openPort (const juce::String& deviceID, const juce::String& deviceName)
{
    const juce::ScopedLock sl (deviceLock);

    // An open port belongs to the device listed under its identifier now (the list's
    // refresh closes the others), so the name decides here as it does for the list.
    if (const auto it = slotOf.find (deviceID); it != slotOf.end())
    {
        if (deviceName.isNotEmpty() && slots[(size_t) it->second]->deviceName != deviceName)
            return {};
        return { it->second, slotGenerations[(size_t) it->second] };
    }

    for (auto& info : availableDevices)
    {
        if (info.identifier != deviceID || (deviceName.isNotEmpty() && info.name != deviceName))
            continue;

        auto port = service.openOutput (info.identifier);
        if (port == nullptr)
            return {}; // retried by the next call

        auto open = std::make_unique<OpenPort>();
        open->deviceID = deviceID;
        open->deviceName = info.name;
        open->port = std::move (port);

        auto slot = (int) std::distance (slots.begin(), std::find (slots.begin(), slots.end(), nullptr));
        if (slot == (int) slots.size())
        {
            slots.emplace_back();
            slotGenerations.push_back (0);
        }

        slots[(size_t) slot] = std::move (open);
        slotOf[deviceID] = slot;
        return { slot, slotGenerations[(size_t) slot] };
    }

    return {};
}

bool MIDIOutputManager::isOpen (PortHandle handle) const
{
    const juce::ScopedLock sl (deviceLock);
    return portFor (handle) != nullptr;
}

//==============================================================================
void MIDIOutputManager::sendNoteOnUnlocked (OpenPort& open, int channel, int note, int velocity)
{
    const auto ch = clampChannel (channel);
    const auto key = note & 0x7f;
    auto& holders = open.holders[(size_t) ch - 1][(size_t) key];

    // A key that sounds already (another voice holds it) is ended first: a synth that
    // stacks same-key notes would otherwise keep one sounding after the last note-off.
    if (holders > 0)
        emitNoteOffUnlocked (open, ch, key);

    const auto vel = (juce::uint8) juce::jmin (127, (int) (juce::uint8) velocity);
    open.port->sendMessageNow (juce::MidiMessage::noteOn (ch, key, vel));

    if (holders < std::numeric_limits<juce::uint16>::max())
        ++holders;
}

void MIDIOutputManager::sendNoteOffUnlocked (OpenPort& open, int channel, int note)
{
    const auto ch = clampChannel (channel);
    const auto key = note & 0x7f;
    auto& holders = open.holders[(size_t) ch - 1][(size_t) key];

    // Nobody holds it: it went off already (all notes off, or a sender's second
    // note-off). Another holder left: it keeps sounding for that one.
    if (holders == 0 || --holders > 0)
        return;

    emitNoteOffUnlocked (open, ch, key);
}

void MIDIOutputManager::emitNoteOffUnlocked (OpenPort& open, int channel, int note)
{
    open.port->sendMessageNow (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0));
}

void MIDIOutputManager::endNotesUnlocked (OpenPort& open)
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        auto& keys = open.holders[(size_t) channel - 1];
        for (int note = 0; note < 128; ++note)
        {
            if (keys[(size_t) note] == 0)
                continue;

            keys[(size_t) note] = 0;
            emitNoteOffUnlocked (open, channel, note);
        }
    }
}

bool MIDIOutputManager::sendNoteOn (const juce::String& deviceID, int channel, int note, int velocity)
{
    const juce::ScopedLock sl (deviceLock);

    auto* open = portFor (deviceID);
    if (open == nullptr)
        return false;

    sendNoteOnUnlocked (*open, channel, note, velocity);
    return true;
}

void MIDIOutputManager::sendNoteOff (const juce::String& deviceID, int channel, int note)
{
    const juce::ScopedLock sl (deviceLock);

    if (auto* open = portFor (deviceID))
        sendNoteOffUnlocked (*open, channel, note);
}

bool MIDIOutputManager::sendNoteOn (PortHandle handle, int channel, int note, int velocity)
{
    const juce::ScopedLock sl (deviceLock);

    auto* open = portFor (handle);
    if (open == nullptr)
        return false;

    sendNoteOnUnlocked (*open, channel, note, velocity);
    return true;
}

bool MIDIOutputManager::sendNoteOff (PortHandle handle, int channel, int note)
{
    const juce::ScopedLock sl (deviceLock);

    auto* open = portFor (handle);
    if (open == nullptr)
        return false;

    sendNoteOffUnlocked (*open, channel, note);
    return true;
}

void MIDIOutputManager::sendMessage (const juce::String& deviceID, const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (deviceLock);

    if (auto* open = portFor (deviceID))
        open->port->sendMessageNow (message);
}

void MIDIOutputManager::sendAllNotesOff()
{
    const juce::ScopedLock sl (deviceLock);

    // By device identifier, then channel and note.
    for (auto& [id, slot] : slotOf)
        endNotesUnlocked (*slots[(size_t) slot]);

    for (auto& [id, slot] : slotOf)
        for (int channel = 1; channel <= 16; ++channel)
            slots[(size_t) slot]->port->sendMessageNow (juce::MidiMessage::controllerEvent (channel, 123, 0));
}

std::set<MIDIOutputManager::NoteKey> MIDIOutputManager::activeNotesUnlocked() const
{
    std::set<NoteKey> keys;
    for (auto& [id, slot] : slotOf)
        for (int channel = 1; channel <= 16; ++channel)
            for (int note = 0; note < 128; ++note)
                if (slots[(size_t) slot]->holders[(size_t) channel - 1][(size_t) note] > 0)
                    keys.insert ({ id, channel, note });
    return keys;
}

std::set<MIDIOutputManager::NoteKey> MIDIOutputManager::getActiveNotes() const
{
    const juce::ScopedLock sl (deviceLock);
    return activeNotesUnlocked();
}
