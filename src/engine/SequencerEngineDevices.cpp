// The engine's voices and clock-out targets following their devices across renumbering.

#include "SequencerEngine.h"

bool SequencerEngine::followRenumberedDevices()
{
    auto voicesChanged = false;
    {
        const juce::ScopedLock sl (engineLock);

        for (size_t i = 0; i < voices.size(); ++i)
        {
            auto& v = voices[i];
            if (v.midiDeviceID.isEmpty() || v.midiDeviceName.isEmpty())
                continue;

            const auto found = outputManager.findDevice (v.midiDeviceID, v.midiDeviceName);
            if (found.identifier.isEmpty() || found.identifier == v.midiDeviceID)
                continue;

            // A note still sounding is ended through the port it went out on: when that
            // closed with its device, the note was ended then, and the old identifier,
            // which may be another device's now, gets nothing.
            editOwnVoiceUnlocked (i, [&found] (Voice& x) { x.midiDeviceID = found.identifier; });
            voicesChanged = true;
        }

        auto targets = clockOutput.getDestinations();
        auto targetsChanged = false;

        for (auto& d : targets)
        {
            if (d.name.isEmpty())
                continue;

            const auto found = outputManager.findDevice (d.identifier, d.name);
            const auto taken = std::any_of (targets.begin(), targets.end(), [&found] (auto& other)
                                            { return other.identifier == found.identifier; });
            if (found.identifier.isNotEmpty() && ! taken)
            {
                d.identifier = found.identifier; // a Start goes to it at the next tick of a run
                targetsChanged = true;
            }
        }

        if (targetsChanged)
            clockOutput.setDestinations (targets);
    }

    wakeTimer();
    return voicesChanged;
}
