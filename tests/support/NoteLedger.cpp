/*
 * Replays the messages each virtual output received, in order, keeping a count of sounding notes
 * per device, channel and note. One pass yields the final balances, from which hanging notes are
 * picked; another also tallies doubled note-ons and stray note-offs. Nothing is kept between
 * calls, so each call reads the whole history again.
 */
#include "NoteLedger.h"

std::map<NoteLedger::Key, int> NoteLedger::balance (const VirtualMidiService& service, const juce::StringArray& outputIDs)
{
    std::map<Key, int> result;

    for (auto& id : outputIDs)
    {
        for (auto& sent : service.getSentMessages (id))
        {
            const auto& m = sent.message;
            if (! m.isNoteOnOrOff())
                continue;

            // The first message of a key creates its entry at 0, so a lone note-off leaves a key
            // with balance 0. A note-off followed by a note-on ends at 1: the early note-off is
            // not credited to the later note.
            auto& count = result[Key { id, m.getChannel(), m.getNoteNumber() }];
            if (m.isNoteOn())
                ++count;
            else if (count > 0)
                --count;
        }
    }

    return result;
}

NoteLedger::Stack NoteLedger::stack (const VirtualMidiService& service, const juce::StringArray& outputIDs)
{
    Stack result;
    std::map<Key, int> sounding;

    for (auto& id : outputIDs)
    {
        for (auto& sent : service.getSentMessages (id))
        {
            const auto& m = sent.message;
            if (! m.isNoteOnOrOff())
                continue;

            auto& count = sounding[Key { id, m.getChannel(), m.getNoteNumber() }];
            if (m.isNoteOn())
            {
                ++result.noteOns;
                // Tested before the count goes up, so the first note-on of a silent key is not
                // doubled. On, on, off, off, off gives 2 note-ons, 1 doubled, 3 note-offs, 1 stray
                // and 0 left on.
                result.doubled += count > 0 ? 1 : 0;
                ++count;
            }
            else
            {
                ++result.noteOffs;
                if (count > 0)
                    --count;
                else
                    ++result.strays;
            }
        }
    }

    // No count falls below zero, so a stray on one key cannot hide a note left on in another.
    for (auto& [key, count] : sounding)
        result.leftOn += count;
    return result;
}

std::vector<NoteLedger::Key> NoteLedger::hangingNotes (const VirtualMidiService& service, const juce::StringArray& outputIDs)
{
    std::vector<Key> hanging;
    // Keys that came back to 0 are still in the map and are skipped here.
    for (auto& [key, count] : balance (service, outputIDs))
        if (count > 0)
            hanging.push_back (key);
    return hanging;
}

namespace
{
    template <typename Predicate>
    std::vector<VirtualMidiService::SentMessage> sentWhere (const VirtualMidiService& service, const juce::String& outputID, Predicate keep)
    {
        std::vector<VirtualMidiService::SentMessage> result;
        for (auto& sent : service.getSentMessages (outputID))
            if (keep (sent.message))
                result.push_back (sent);
        return result;
    }
}

std::vector<VirtualMidiService::SentMessage> NoteLedger::noteOns (const VirtualMidiService& service, const juce::String& outputID)
{
    return sentWhere (service, outputID, [] (const juce::MidiMessage& m) { return m.isNoteOn(); });
}

std::vector<VirtualMidiService::SentMessage> NoteLedger::noteOffs (const VirtualMidiService& service, const juce::String& outputID)
{
    // JUCE by default also takes a note-on with velocity 0 as a note-off, so those are included.
    return sentWhere (service, outputID, [] (const juce::MidiMessage& m) { return m.isNoteOff(); });
}
