#pragma once

#include "midi/VirtualMidiService.h"

#include <functional>
#include <vector>

/**
    What a MIDI file written by the program must hold, checked by reading the file with
    Debian's python3-mido (tests/capture/midicheck.py), not with the program's own code.
*/
struct MidiExpectation
{
    struct Note
    {
        juce::int64 on = 0, off = 0;
        int channel = 1, note = 0, velocity = 0;
    };

    struct Track
    {
        juce::String name;
        std::vector<Note> notes;
    };

    juce::String title; // empty: not checked
    std::vector<std::pair<juce::int64, int>> tempos; // tick, microseconds per quarter
    juce::int64 endTick = -1; // -1: not checked
    std::vector<Track> tracks;

    /** The notes of one output as it received them, paired per channel and key, with
        the tick of each time. A note-off with no note-on before it is left out; a
        note still sounding at the end gets `endTick`.
    */
    static std::vector<Note> notesFrom (const std::vector<VirtualMidiService::SentMessage>& sent,
                                        const std::function<juce::int64 (double)>& tickOf,
                                        juce::int64 endTick);
};

/** Empty when mido reads the file as expected; else what differs. */
juce::String checkWithMido (const juce::File& midiFile, const MidiExpectation& expected);
