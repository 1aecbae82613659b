#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/**
    Which entry of a device list is the device a voice, the clock input or a clock-out
    target was routed to, known by the identifier and the name it had then.

    Identifiers are not names: the operating system gives a freed number to the next
    program that starts, so the same identifier may belong to another device later,
    and the same device may come back under another identifier. The name decides:

    - the entry with both this identifier and this name is the device;
    - else, for a device with a name, the first entry of that name is the device
      under a new identifier (the caller adopts that identifier);
    - else, for a device known only by identifier (a set from before names were
      kept), the entry with that identifier.

    An identifier held by an entry of another name is that other device: the device
    asked for is then not listed. Any thread; plain functions of their arguments.
*/
namespace DeviceIdentity
{
    /** The index of the device in the list; -1 when it is not listed. */
    inline int indexIn (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier, const juce::String& name)
    {
        if (identifier.isEmpty() && name.isEmpty())
            return -1;

        for (int i = 0; i < list.size(); ++i)
            if (list.getReference (i).identifier == identifier && list.getReference (i).name == name)
                return i;

        for (int i = 0; i < list.size(); ++i)
            if (name.isNotEmpty() ? list.getReference (i).name == name : list.getReference (i).identifier == identifier)
                return i;

        return -1;
    }

    /** The listed entry of the device; an empty one when it is not listed. */
    inline juce::MidiDeviceInfo find (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& identifier, const juce::String& name)
    {
        const auto index = indexIn (list, identifier, name);
        return index >= 0 ? list.getReference (index) : juce::MidiDeviceInfo();
    }
}
