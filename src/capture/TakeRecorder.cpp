/*
 * Carries note events from the playing thread to the owner's thread and builds a take from them.
 * The tap callbacks go through `push`, which stamps each event and writes it to the ring; `drain`
 * passes the waiting events in order to `keep`, which maps voices to tracks and pairs note-offs
 * with note-ons. While the tap is set, both threads use the ring, its fifo, the clock and the
 * `dropped` counter, so `start` and `finish` detach the tap before they reset or close the take.
 */
#include "TakeRecorder.h"

#include <algorithm>
#include <cmath>

// The fifo leaves one slot unused, so the minimum of 2 still holds one event. Ring and fifo have
// the same size because the fifo's indices address the ring.
TakeRecorder::TakeRecorder (SequencerEngine& e, int ringCapacity)
    : engine (e)
    , timeSource ([]
                  { return juce::Time::getMillisecondCounterHiRes(); })
    , ring ((size_t) juce::jmax (2, ringCapacity))
    , fifo (juce::jmax (2, ringCapacity))
{
}

TakeRecorder::~TakeRecorder()
{
    stopListening();
}

void TakeRecorder::setTimeSource (TimeSource source)
{
    // The playing thread calls `timeSource` while the tap is set, so it must not be replaced then.
    jassert (! recording);
    timeSource = std::move (source);
}

void TakeRecorder::stopListening()
{
    // Once this returns no voice is inside the tap, so the ring has one reader left.
    engine.setPlayTap (nullptr);
}

//==============================================================================
void TakeRecorder::start (double bpm, bool startNow)
{
    // The fifo may only be reset while no voice can write to it.
    stopListening();

    fifo.reset();
    dropped = 0;
    sounding.clear();
    take = {};
    for (size_t i = 0; i < tracks.size(); ++i)
        tracks[i] = (juce::uint16) i;

    const auto t = now();
    // For an armed take these times are provisional: `keep` moves the start to the first note-on.
    begun = startNow;
    take.startMs = t;
    take.endMs = t;
    // This entry keeps `tempoChanges` non-empty, which the later `front()` and `back()` calls rely
    // on.
    take.tempoChanges.push_back ({ t, std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0 });

    recording = true;
    // Set last, so the first event finds the fifo and the tracks already reset.
    engine.setPlayTap (this);
}

void TakeRecorder::noteTempo (double bpm)
{
    if (! recording || ! std::isfinite (bpm) || bpm <= 0.0)
        return;

    // A first note-on may still wait in the ring. Draining it sets `begun`, so this tempo becomes
    // a change after that note instead of replacing the starting tempo.
    drain();

    auto& last = take.tempoChanges.back();

    if (! begun)
    {
        last.bpm = bpm;
        return;
    }

    // The comparison is with the last tempo kept, so slow drift adds up: from 120, 120.04 is
    // skipped, but 120.06 is recorded.
    if (std::abs (bpm - last.bpm) <= 0.05)
        return;

    // Two changes at one moment: the later one holds.
    const auto t = now();
    if (t <= last.timeMs)
        last.bpm = bpm;
    else
        take.tempoChanges.push_back ({ t, bpm });
}

void TakeRecorder::drain()
{
    // Takes what is ready now; later events wait for the next call. The slots are given back when
    // `scope` ends, after they have been read.
    const auto scope = fifo.read (fifo.getNumReady());
    scope.forEach ([this] (int index)
                   { keep (ring[(size_t) index]); });
}

int TakeRecorder::trackOf (int voiceIndex) const
{
    return juce::isPositiveAndBelow (voiceIndex, (int) tracks.size()) ? (int) tracks[(size_t) voiceIndex] : (int) Take::unknownVoice;
}

void TakeRecorder::keep (const Sent& sent)
{
    if (sent.kind == Kind::voiceRemoved || sent.kind == Kind::voiceInserted)
    {
        // The voices after a removed one move up, and its track is free; a voice put
        // in takes the free track past the last voice, and those after it move down.
        if (juce::isPositiveAndBelow ((int) sent.voice, (int) tracks.size()))
        {
            // With tracks 0, 1, 2, 3 to 15, removing voice 1 gives 0, 2, 3 to 15, 1. Inserting at
            // 1 then takes the last entry and restores the first order.
            if (sent.kind == Kind::voiceRemoved)
                std::rotate (tracks.begin() + sent.voice, tracks.begin() + sent.voice + 1, tracks.end());
            else
                std::rotate (tracks.begin() + sent.voice, tracks.end() - 1, tracks.end());
        }
        return;
    }

    const auto track = trackOf (sent.voice);
    // Keyed by track, not voice index, so a note-off still finds its note-on when the voice has
    // moved in between.
    const SoundingKey key { track, sent.channel, sent.note };

    Take::Event event;
    event.timeMs = sent.timeMs;
    event.voice = (juce::uint16) track;
    event.channel = sent.channel;
    event.note = sent.note;
    event.isNoteOn = sent.kind == Kind::noteOn;

    if (event.isNoteOn)
    {
        if (! begun)
        {
            begun = true;
            take.startMs = sent.timeMs;
            take.tempoChanges.front().timeMs = sent.timeMs;
        }

        event.velocity = sent.velocity;
        ++sounding[key];
    }
    else
    {
        // Only the end of a note that began in this take belongs to it.
        auto it = sounding.find (key);
        if (it == sounding.end())
            return;

        // Overlapping note-ons of one key are counted: two need two note-offs. Erasing at zero
        // makes a further note-off count as unmatched.
        if (--it->second == 0)
            sounding.erase (it);
    }

    take.events.push_back (event);
}

Take TakeRecorder::finish()
{
    if (! recording)
        return {};

    // Detach first, then drain: no event can arrive after the last drain.
    stopListening();
    drain();
    recording = false;

    const auto t = now();
    // The end is never before the last event, so the note-offs added below stay in time order.
    take.endMs = take.events.empty() ? juce::jmax (t, take.startMs) : juce::jmax (t, take.events.back().timeMs);

    if (! begun)
    {
        // No note-on came, so the take has zero length and its starting tempo lies at that moment.
        take.startMs = take.endMs;
        take.tempoChanges.front().timeMs = take.endMs;
    }

    for (auto& [key, count] : sounding)
    {
        for (int n = 0; n < count; ++n)
        {
            Take::Event off;
            off.timeMs = take.endMs;
            off.voice = (juce::uint16) std::get<0> (key);
            off.channel = (juce::uint8) std::get<1> (key);
            off.note = (juce::uint8) std::get<2> (key);
            take.events.push_back (off);
        }
    }

    sounding.clear();
    take.droppedEvents = dropped.load();

    auto finished = std::move (take);
    take = {};
    return finished;
}

void TakeRecorder::cancel()
{
    stopListening();
    recording = false;
    sounding.clear();
    take = {};
}

//==============================================================================
void TakeRecorder::notePlayed (int voiceIndex, int channel, int note, int velocity) noexcept
{
    push (Kind::noteOn, voiceIndex, channel, note, velocity);
}

void TakeRecorder::noteEnded (int voiceIndex, int channel, int note) noexcept
{
    push (Kind::noteOff, voiceIndex, channel, note, 0);
}

void TakeRecorder::voiceRemoved (int voiceIndex) noexcept
{
    // Goes through the same ring as the notes, so `keep` changes the tracks exactly between the
    // notes sent before and after. Channel, note and velocity are unused here.
    push (Kind::voiceRemoved, voiceIndex, 1, 0, 0);
}

void TakeRecorder::voiceInserted (int voiceIndex) noexcept
{
    push (Kind::voiceInserted, voiceIndex, 1, 0, 0);
}

void TakeRecorder::push (Kind kind, int voiceIndex, int channel, int note, int velocity) noexcept
{
    // Playing thread, inside the engine's engineLock: the voices play one at a time,
    // so the ring has a single writer. Nothing here waits or allocates.
    if (fifo.getFreeSpace() < 1)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // A voice index out of range becomes -1, which `trackOf` turns into `unknownVoice`; the note
    // is kept.
    const Sent sent { timeSource(),
                      (juce::int16) (juce::isPositiveAndBelow (voiceIndex, 0x7fff) ? voiceIndex : -1),
                      (juce::uint8) juce::jlimit (1, 16, channel),
                      (juce::uint8) (note & 0x7f),
                      (juce::uint8) juce::jlimit (0, 127, velocity),
                      kind };

    // The entry becomes visible to `drain` when `scope` ends, after it has been filled in.
    const auto scope = fifo.write (1);
    scope.forEach ([this, &sent] (int index)
                   { ring[(size_t) index] = sent; });
}
