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

            // The port the note went out on closed when its device went, and ended the
            // note then; the old identifier may be another device's now, which must
            // not get that note's note-off.
            if (v.playingNote >= 0 && ! outputManager.isOpen (voicePorts[i].playing))
            {
                v.playingNote = -1;
                voicePorts[i].playing = {};
            }

            editVoiceUnlocked (v, outputManager, [&found] (Voice& x)
                               { x.midiDeviceID = found.identifier; });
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
