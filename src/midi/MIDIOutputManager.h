#pragma once

#include "MidiService.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

/**
    The one owner of every MIDI output port the program opens.

    It lists the output devices, opens a device lazily by identifier and keeps it
    open until destroyed, sends note-ons and note-offs at once on the calling thread,
    and remembers which notes are sounding so it can silence them.

    Several senders may hold one key (device, channel and note as sent) at once, as two
    voices on one channel playing the same note do. The manager counts the holders of
    each key, and a device gets exactly one note-off for every note-on it got, with
    never two note-ons of a key without a note-off between them: a note-on to a key
    that sounds already is preceded by that key's note-off, and a holder's note-off
    goes out only when it is the last one holding the key. A note-off for a key nobody
    holds sends nothing.

    Every operation takes `deviceLock` for its whole duration and may be called from
    any thread: the engine timer thread and the MIDI input thread send notes, the
    message thread refreshes the list and opens devices from the editor. A caller may
    hold its own lock (the engine's `engineLock`) while calling in; the manager never
    calls out while holding `deviceLock`. No operation reports failure: each is a
    silent no-op when its device is not available.
*/
class MIDIOutputManager
{
public:
    /** Orders identifiers as juce::String's own comparison does (UTF-8 bytes sort in code
        point order), without decoding them: the engine looks up a device several times
        for every step it plays, and the decoding comparison was most of a step's cost.
    */
    struct IdentifierOrder
    {
        static int compare (const juce::String& a, const juce::String& b) noexcept
        {
            return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
        }

        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return compare (a, b) < 0;
        }
    };

    /** The record of one sounding note: its device, and the channel (1..16) and note
        (0..127) as they went out.
    */
    struct NoteKey
    {
        juce::String deviceID;
        int channel = 1;
        int note = 0;

        bool operator< (const NoteKey& other) const noexcept
        {
            if (const auto order = IdentifierOrder::compare (deviceID, other.deviceID); order != 0)
                return order < 0;
            if (channel != other.channel)
                return channel < other.channel;
            return note < other.note;
        }
    };

    /** An open port as the engine keeps it between steps, so that sending a step's
        notes needs no look-up by identifier. It stays valid while that port stays
        open; once the port is closed (its device unplugged) every call with it is a
        no-op that returns false, and the caller looks the identifier up again.
    */
    struct PortHandle
    {
        int slot = -1;
        juce::uint32 generation = 0;

        bool isNull() const noexcept { return slot < 0; }
    };

    /** Lists the devices at once. The service must outlive the manager. */
    explicit MIDIOutputManager (MidiService& service);

    /** Silences every note and channel, then closes every port. Nothing may call in meanwhile. */
    ~MIDIOutputManager();

    /** Replaces the device list with the service's current one. Ports of listed
        devices stay open; the port of a device no longer listed, or whose identifier
        is now listed under another name (another device took its number), gets the
        note-offs of its sounding notes and is closed, and a later note to that
        identifier opens it again once it is listed.
    */
    void refreshDeviceList();

    int getNumDevices() const;
    juce::StringArray getDeviceNames() const;

    /** A copy of the entry at index; empty name and identifier outside the list. */
    juce::MidiDeviceInfo getDeviceInfo (int index) const;

    bool isDeviceOpen (const juce::String& deviceID) const;

    /** The listed entry that is the device known by this identifier and name, as
        DeviceIdentity decides (its identifier may differ from the one asked for when
        the device came back under another); an empty one when it is not listed.
    */
    juce::MidiDeviceInfo findDevice (const juce::String& deviceID, const juce::String& deviceName) const;

    /** Opens the listed device with this identifier unless it is open already; with a
        name, only while the identifier is listed under that name. A failed open is
        retried by the next call.
    */
    void openDevice (const juce::String& deviceID, const juce::String& deviceName);

    /** Sends a note-on to an open device (channel limited to 1..16, note masked to 7
        bits) and counts one more holder of the key, sending the key's note-off first
        when it sounds already; false when the device is not open and nothing was sent.
    */
    bool sendNoteOn (const juce::String& deviceID, int channel, int note, int velocity);

    /** Counts one holder of the key less on an open device and, when that was the last
        one, sends a true note-off (status 0x80, velocity 0). Nothing for a key that
        nobody holds.
    */
    void sendNoteOff (const juce::String& deviceID, int channel, int note);

    /** The handle of the open port of this device, opening the device first when it is
        listed but not open; a null handle when it cannot be opened. With a name, the
        identifier must be listed under that name: an identifier another device holds
        now gives a null handle, so nothing meant for one device reaches another.
    */
    PortHandle openPort (const juce::String& deviceID, const juce::String& deviceName = {});

    /** True while the handle's port is open. */
    bool isOpen (PortHandle handle) const;

    /** sendNoteOn and sendNoteOff through a handle; false (nothing sent) when its port
        is no longer open.
    */
    bool sendNoteOn (PortHandle handle, int channel, int note, int velocity);
    bool sendNoteOff (PortHandle handle, int channel, int note);

    /** Sends any other message (the clock's one-byte messages) to an open device at once. */
    void sendMessage (const juce::String& deviceID, const juce::MidiMessage& message);

    /** One note-off for every sounding key, whatever its holders, then CC 123 on
        channels 1..16 of every open output. Afterwards nothing is held: a holder's
        later note-off sends nothing.
    */
    void sendAllNotesOff();

    /** The notes recorded as sounding (a copy, for checks and tests). */
    std::set<NoteKey> getActiveNotes() const;

    juce::CriticalSection deviceLock;

private:
    static int clampChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }

    /** One open port and the notes sounding on it: per channel 1..16 and note 0..127 as
        sent, how many note-ons hold the key. A key sounds while its count is above 0.
    */
    struct OpenPort
    {
        juce::String deviceID;
        juce::String deviceName; // as listed when it was opened
        std::unique_ptr<MidiOutputPort> port;
        std::array<std::array<juce::uint16, 128>, 16> holders {};
    };

    OpenPort* portFor (PortHandle handle) const;
    OpenPort* portFor (const juce::String& deviceID) const;
    void closeSlot (int slot);
    void sendNoteOnUnlocked (OpenPort& port, int channel, int note, int velocity);
    void sendNoteOffUnlocked (OpenPort& port, int channel, int note);
    /** The note-off of one key on the wire, whatever its holders. */
    void emitNoteOffUnlocked (OpenPort& port, int channel, int note);
    /** One note-off for every key the port sounds; then it holds none. */
    void endNotesUnlocked (OpenPort& port);
    std::set<NoteKey> activeNotesUnlocked() const;

    MidiService& service;
    juce::Array<juce::MidiDeviceInfo> availableDevices;
    std::vector<std::unique_ptr<OpenPort>> slots;  // by slot; null when closed
    std::vector<juce::uint32> slotGenerations;      // bumped whenever a slot closes
    std::map<juce::String, int, IdentifierOrder> slotOf; // identifier -> slot of its open port

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIOutputManager)
};
