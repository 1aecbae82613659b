#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <vector>

/**
    What was played over a stretch of time, as plain data: the note events of every
    voice with their times, and the tempo with its changes. The recorder fills one
    live and the renderer on a virtual clock; `TakeWriter` turns either into a MIDI file.

    Times are milliseconds of the clock the events were stamped with. A plain value:
    whoever holds it may read and change it, on one thread at a time.
*/
struct Take
{
    /** One note-on or note-off of one voice. */
    struct Event
    {
        double timeMs = 0.0;
        juce::uint16 voice = 0; // index in the engine's voices; `unknownVoice` when not known
        juce::uint8 channel = 1; // 1..16
        juce::uint8 note = 0; // 0..127
        juce::uint8 velocity = 0; // 1..127 for a note-on, 0 for a note-off
        bool isNoteOn = false;
    };

    /** The tempo from this moment on. */
    struct TempoChange
    {
        double timeMs = 0.0;
        double bpm = 120.0;
    };

    /** The voice slot of notes whose sender did not say which voice played them. */
    static constexpr juce::uint16 unknownVoice = 0xffff;

    /** The name of the first track (empty for none). */
    juce::String title;

    /** The take runs from `startMs` (tick 0) to `endMs` (the end of every track). */
    double startMs = 0.0;
    double endMs = 0.0;

    /** In time order; never empty once a take has begun: the first is at `startMs`. */
    std::vector<TempoChange> tempoChanges;

    /** In the order they were sent, which is time order. Every note-on has its
        note-off at or before `endMs`. A deque, so a long take grows in blocks and
        never copies what it holds.
    */
    std::deque<Event> events;

    /** Note events the recorder could not keep (its buffer was full). */
    int droppedEvents = 0;

    /** The number of note-ons. */
    int countNotes() const
    {
        int n = 0;
        for (auto& e : events)
            n += e.isNoteOn ? 1 : 0;
        return n;
    }
};
