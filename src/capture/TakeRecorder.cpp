#include "TakeRecorder.h"

#include <cmath>

TakeRecorder::TakeRecorder (MIDIOutputManager& m, int ringCapacity)
    : manager (m)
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
    jassert (! recording);
    timeSource = std::move (source);
}

void TakeRecorder::stopListening()
{
    // Once this returns no send is inside the tap, so the ring has one reader left.
    manager.setSendTap (nullptr);
}

//==============================================================================
void TakeRecorder::start (double bpm, bool startNow)
{
    stopListening();

    fifo.reset();
    dropped = 0;
    sounding.clear();
    take = {};

    const auto t = now();
    begun = startNow;
    take.startMs = t;
    take.endMs = t;
    take.tempoChanges.push_back ({ t, std::isfinite (bpm) && bpm > 0.0 ? bpm : 120.0 });

    recording = true;
    manager.setSendTap (this);
}

void TakeRecorder::noteTempo (double bpm)
{
    if (! recording || ! std::isfinite (bpm) || bpm <= 0.0)
        return;

    drain();

    auto& last = take.tempoChanges.back();

    if (! begun)
    {
        last.bpm = bpm;
        return;
    }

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
    const auto scope = fifo.read (fifo.getNumReady());
    scope.forEach ([this] (int index)
                   { keep (ring[(size_t) index]); });
}

void TakeRecorder::keep (const Sent& sent)
{
    const SoundingKey key { sent.device, sent.channel, sent.note };

    Take::Event event;
    event.timeMs = sent.timeMs;
    event.channel = sent.channel;
    event.note = sent.note;
    event.isNoteOn = sent.isNoteOn;

    if (sent.isNoteOn)
    {
        if (! begun)
        {
            begun = true;
            take.startMs = sent.timeMs;
            take.tempoChanges.front().timeMs = sent.timeMs;
        }

        event.voice = sent.voice >= 0 ? (juce::uint16) sent.voice : Take::unknownVoice;
        event.velocity = sent.velocity;
        sounding[key].push_back (event.voice);
    }
    else
    {
        // Only the end of a note that began in this take belongs to it. The note-off
        // does not say whose it is: the key's oldest note-on owns it.
        auto it = sounding.find (key);
        if (it == sounding.end())
            return;

        event.voice = it->second.front();
        it->second.erase (it->second.begin());
        if (it->second.empty())
            sounding.erase (it);
    }

    take.events.push_back (event);
}

Take TakeRecorder::finish()
{
    if (! recording)
        return {};

    stopListening();
    drain();
    recording = false;

    const auto t = now();
    take.endMs = take.events.empty() ? juce::jmax (t, take.startMs) : juce::jmax (t, take.events.back().timeMs);

    if (! begun)
    {
        take.startMs = take.endMs;
        take.tempoChanges.front().timeMs = take.endMs;
    }

    for (auto& [key, voices] : sounding)
    {
        for (auto voice : voices)
        {
            Take::Event off;
            off.timeMs = take.endMs;
            off.voice = voice;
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
void TakeRecorder::noteSent (const juce::String& deviceID, int channel, int note, int velocity, bool isNoteOn, int voiceIndex) noexcept
{
    // Sending thread, inside the manager's deviceLock: the sends are one at a time,
    // so the ring has a single writer. Nothing here waits or allocates.
    if (fifo.getFreeSpace() < 1)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const Sent sent { timeSource(),
                      (juce::uint32) deviceID.hashCode(),
                      (juce::int16) (juce::isPositiveAndBelow (voiceIndex, 0x7fff) ? voiceIndex : -1),
                      (juce::uint8) juce::jlimit (1, 16, channel),
                      (juce::uint8) (note & 0x7f),
                      (juce::uint8) juce::jlimit (0, 127, velocity),
                      isNoteOn };

    const auto scope = fifo.write (1);
    scope.forEach ([this, &sent] (int index)
                   { ring[(size_t) index] = sent; });
}
