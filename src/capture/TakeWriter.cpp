/*
 * Converts a take's millisecond times to ticks and lays its events out as MIDI tracks.
 * `toMidiFile` builds one `TickMap` from the tempo changes and uses it for every event, so all
 * tracks share the same time base. `write` hands the finished file to `AtomicFileWriter` as a
 * stream callback.
 */
#include "TakeWriter.h"

#include "core/AtomicFileWriter.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
/** The tempo map as ticks: where each change falls, unrounded. */
class TickMap
{
public:
    // Works on its own copy of the changes and stores the tick at which each begins. At 120 BPM a
    // millisecond is 1.92 ticks, so a change to 60 BPM after 1000 ms falls on tick 1920.
    explicit TickMap (const Take& take)
        : changes (take.tempoChanges), startMs (take.startMs)
    {
        if (changes.empty())
            changes.push_back ({ startMs, 120.0 });

        // Tick 0 belongs to `startMs`, whatever time the first change carries.
        changes.front().timeMs = startMs;
        ticks.push_back (0.0);

        for (size_t i = 1; i < changes.size(); ++i)
        {
            // A change stamped before its predecessor is moved up to it, so ticks never run
            // backwards and the times stay sorted for the search in `tickAt`.
            const auto at = juce::jmax (changes[i].timeMs, changes[i - 1].timeMs);
            changes[i].timeMs = at;
            ticks.push_back (ticks.back() + (at - changes[i - 1].timeMs) * TakeWriter::ticksPerMs (changes[i - 1].bpm));
        }
    }

    juce::int64 tickAt (double timeMs) const
    {
        // Written as a negation so that a NaN time also gives 0.
        if (! (timeMs > startMs))
            return 0;

        // The last change at or before this moment.
        const auto after = std::upper_bound (changes.begin(), changes.end(), timeMs, [] (double t, const Take::TempoChange& c)
                                             { return t < c.timeMs; });
        const auto i = (size_t) juce::jmax ((std::ptrdiff_t) 0, (after - changes.begin()) - 1);
        // Counts on from the change in force. With 120 BPM, then 60 after 1000 ms, a moment 1500
        // ms in gives 1920 + 500 * 0.96 = 2400. Rounding only here keeps errors from adding up
        // across changes.
        return std::llround (ticks[i] + (timeMs - changes[i].timeMs) * TakeWriter::ticksPerMs (changes[i].bpm));
    }

    const std::vector<Take::TempoChange>& getChanges() const { return changes; }
    juce::int64 tickOfChange (size_t i) const { return std::llround (ticks[i]); }

private:
    std::vector<Take::TempoChange> changes;
    std::vector<double> ticks;
    double startMs;
};

juce::MidiMessage at (juce::MidiMessage message, juce::int64 tick)
{
    // `MidiFile` takes the time stamps of its events as ticks, not seconds.
    message.setTimeStamp ((double) tick);
    return message;
}
} // namespace

int TakeWriter::microsecondsPerQuarter (double bpm) noexcept
{
    const auto us = 60.0e6 / bpm;
    // 120 BPM gives 500000. Tempos below about 3.58 BPM exceed three bytes and are held at the
    // largest value, as is a result that is not finite, such as that of 0 BPM.
    return (int) juce::jlimit (1.0, (double) 0xffffff, std::isfinite (us) ? std::round (us) : (double) 0xffffff);
}

// The framework's own helper writes 1 and 96 in the last two fields, which a reader
// that uses them takes for a different meter and beat.
juce::MidiMessage TakeWriter::fourFourTime()
{
    const juce::uint8 data[] = { 0xff, 0x58, 0x04, 4, 2, 24, 8 };
    return juce::MidiMessage (data, (int) sizeof (data));
}

juce::String TakeWriter::trackName (int voiceIndex)
{
    return voiceIndex == Take::unknownVoice ? juce::String ("unassigned") : "voice " + juce::String (voiceIndex + 1);
}

juce::int64 TakeWriter::tickAt (const Take& take, double timeMs)
{
    // Builds the whole map on each call; for many times, one `TickMap` kept by the caller is
    // cheaper, as in `toMidiFile`.
    return TickMap (take).tickAt (timeMs);
}

juce::MidiFile TakeWriter::toMidiFile (const Take& take)
{
    const TickMap map (take);
    auto endTick = map.tickAt (take.endMs);
    // The end of track must not come before the last event, even when `endMs` does.
    if (! take.events.empty())
        endTick = juce::jmax (endTick, map.tickAt (take.events.back().timeMs));

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);

    {
        juce::MidiMessageSequence tempoTrack;
        if (take.title.isNotEmpty())
            tempoTrack.addEvent (at (juce::MidiMessage::textMetaEvent (3, take.title), 0));
        tempoTrack.addEvent (at (TakeWriter::fourFourTime(), 0));

        const auto& changes = map.getChanges();
        for (size_t i = 0; i < changes.size(); ++i)
            tempoTrack.addEvent (at (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter (changes[i].bpm)), map.tickOfChange (i)));

        tempoTrack.addEvent (at (juce::MidiMessage::endOfTrack(), endTick));
        file.addTrack (tempoTrack);
    }

    // Only note-ons count, so a voice with nothing but note-offs gets no track. The set sorts by
    // index, which puts `unknownVoice` (0xffff) last.
    std::set<int> voices;
    for (auto& e : take.events)
        if (e.isNoteOn)
            voices.insert (e.voice);

    // One voice at a time, so only one track exists outside the file at any moment.
    for (auto voice : voices)
    {
        juce::MidiMessageSequence track;
        track.addEvent (at (juce::MidiMessage::textMetaEvent (3, trackName (voice)), 0));

        for (auto& e : take.events)
        {
            if (e.voice != voice)
                continue;

            const auto channel = juce::jlimit (1, 16, (int) e.channel);
            // A note-on with velocity 0 means a note-off in MIDI, so the velocity is raised to at
            // least 1.
            const auto message = e.isNoteOn ? juce::MidiMessage::noteOn (channel, e.note & 0x7f, (juce::uint8) juce::jlimit (1, 127, (int) e.velocity))
                                            : juce::MidiMessage::noteOff (channel, e.note & 0x7f, (juce::uint8) 0);
            // `addEvent` places an event after those already at its tick, so notes that round to
            // the same tick keep the order they were sent in.
            track.addEvent (at (message, map.tickAt (e.timeMs)));
        }

        track.addEvent (at (juce::MidiMessage::endOfTrack(), endTick));
        file.addTrack (track);
    }

    return file;
}

juce::Result TakeWriter::write (const Take& take, const juce::File& target)
{
    // When `writeTo` returns false, `replace` fails and leaves the target as it was.
    return AtomicFileWriter::replace (target, [&take] (juce::OutputStream& out)
                                      { return toMidiFile (take).writeTo (out, 1); });
}
