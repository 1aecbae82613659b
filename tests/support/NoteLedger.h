#pragma once

#include "midi/VirtualMidiService.h"

#include <map>
#include <tuple>
#include <vector>

/**
    Reads what virtual outputs received and balances note-ons against note-offs per
    (device, channel, note), so a test can say "nothing is left sounding".
*/
struct NoteLedger
{
    using Key = std::tuple<juce::String, int, int>; // device identifier, channel, note

    /** Balance of every key across the given outputs: note-ons minus note-offs, where
        a note-off never takes a balance below zero. A key left above zero is hanging.
    */
    static std::map<Key, int> balance (const VirtualMidiService& service, const juce::StringArray& outputIDs);

    /** The keys whose note is still sounding after the outputs' whole history. */
    static std::vector<Key> hangingNotes (const VirtualMidiService& service, const juce::StringArray& outputIDs);

    /** What a synthesizer that stacks same-key notes makes of the outputs' whole
        history: each note-on sounds one more note of its key, each note-off ends one.
    */
    struct Stack
    {
        int noteOns = 0;
        int noteOffs = 0;
        int leftOn = 0;  // notes still sounding at the end
        int doubled = 0; // note-ons to a key already sounding, with no note-off between
        int strays = 0;  // note-offs to a key that was silent
    };

    static Stack stack (const VirtualMidiService& service, const juce::StringArray& outputIDs);

    /** Only the note-ons (velocity above 0) an output received, in order. */
    static std::vector<VirtualMidiService::SentMessage> noteOns (const VirtualMidiService& service, const juce::String& outputID);

    /** Only the note-offs an output received, in order. */
    static std::vector<VirtualMidiService::SentMessage> noteOffs (const VirtualMidiService& service, const juce::String& outputID);
};
