/*
 * Turns what a virtual output received into expected notes, then has a Python script compare a
 * MIDI file with them. The expectation travels as JSON in a temporary file, and the script's exit
 * code and output decide the result. An empty string means a match.
 */
#include "MidoCheck.h"

#include <map>

std::vector<MidiExpectation::Note> MidiExpectation::notesFrom (const std::vector<VirtualMidiService::SentMessage>& sent,
                                                               const std::function<juce::int64 (double)>& tickOf,
                                                               juce::int64 endTick)
{
    // Open notes per channel and key, oldest first, their end not yet known.
    std::map<std::pair<int, int>, std::vector<Note>> sounding;
    std::vector<Note> notes;

    for (auto& s : sent)
    {
        const auto& m = s.message;
        if (! m.isNoteOnOrOff())
            continue;

        const auto key = std::make_pair (m.getChannel(), m.getNoteNumber());

        if (m.isNoteOn())
        {
            sounding[key].push_back ({ tickOf (s.timeMs), 0, m.getChannel(), m.getNoteNumber(), (int) m.getVelocity() });
        }
        else if (auto& open = sounding[key]; ! open.empty())
        {
            // A note-off ends the oldest open note of its key: note-ons at ticks 0 and 120 with
            // note-offs at 240 and 360 give 0-240 and 120-360. The result is therefore ordered by
            // note-off, not by note-on.
            auto note = open.front();
            open.erase (open.begin());
            note.off = tickOf (s.timeMs);
            notes.push_back (note);
        }
    }

    // Notes never ended follow the finished ones, by channel and then key.
    for (auto& [key, open] : sounding)
        for (auto note : open)
        {
            note.off = endTick;
            notes.push_back (note);
        }

    return notes;
}

juce::String checkWithMido (const juce::File& midiFile, const MidiExpectation& expected)
{
    juce::Array<juce::var> tempos, tracks;
    for (auto& [tick, us] : expected.tempos)
        tempos.add (juce::Array<juce::var> { (juce::int64) tick, us });

    for (auto& track : expected.tracks)
    {
        juce::Array<juce::var> notes;
        for (auto& n : track.notes)
            notes.add (juce::Array<juce::var> { (juce::int64) n.on, (juce::int64) n.off, n.channel, n.note, n.velocity });

        auto* t = new juce::DynamicObject();
        t->setProperty ("name", track.name);
        t->setProperty ("notes", notes);
        // The var holds a counted reference, so the object needs no delete.
        tracks.add (juce::var (t));
    }

    auto* root = new juce::DynamicObject();
    // A void var is written as JSON null, which marks a field that is not to be checked.
    root->setProperty ("title", expected.title.isNotEmpty() ? juce::var (expected.title) : juce::var());
    root->setProperty ("tempos", tempos);
    root->setProperty ("endTick", expected.endTick >= 0 ? juce::var ((juce::int64) expected.endTick) : juce::var());
    root->setProperty ("tracks", tracks);

    // Deletes its file when it goes out of scope, so it has to outlive the script's run.
    juce::TemporaryFile expectation (".json");
    if (! expectation.getFile().replaceWithText (juce::JSON::toString (juce::var (root), true)))
        return "could not write the expectation";

    juce::ChildProcess python;
    if (! python.start (juce::StringArray { PELMORA_SYSTEM_PYTHON, PELMORA_MIDI_CHECK, "compare", expectation.getFile().getFullPathName(), midiFile.getFullPathName() }))
        return "could not start " PELMORA_SYSTEM_PYTHON;

    // Read before waiting: a script blocked on a full pipe would not exit.
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    const auto code = python.getExitCode();

    return code == 0 ? juce::String() : "mido (exit " + juce::String ((int) code) + "): " + output;
}
