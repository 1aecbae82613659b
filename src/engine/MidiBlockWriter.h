#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>
#include <limits>

/**
    Writes one block's three-byte channel messages (notes) into a MidiBuffer, in time
    order, each at the cost of an append.

    MidiBuffer::addEvent looks for a message's place from the buffer's start, past
    every message at or before its time, so a block in which 16 voices step at the same
    sample pays for the square of its messages: a third of such a block's work. A
    message no earlier than the last one written here goes straight onto the end of
    the buffer's data, in the layout the buffer reads; one earlier than that goes
    through addEvent, so the buffer stays in time order whatever the caller gives.

    The layout (the sample position as a 32-bit integer, the size as a 16-bit one, the
    bytes; native byte order, unaligned) is the framework's and not a promise of it:
    MidiBlockWriterTest compares this writer's bytes with addEvent's, so a framework
    that changes it fails there, not in a host.

    Allocates only where the buffer has no room left, as addEvent would. One writer
    for one buffer at a time; the buffer must outlive it.
*/
class MidiBlockWriter
{
public:
    explicit MidiBlockWriter (juce::MidiBuffer& target)
        : buffer (target)
        , last (target.isEmpty() ? std::numeric_limits<int>::min() : target.getLastEventTime())
    {
    }

    /** Writes `status`, `data1`, `data2` at `sample`. `status` is a channel message of
        three bytes: a note-off or note-on, a key or channel pressure change, a
        controller or a pitch bend.
    */
    void add (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, int sample)
    {
        jassert (status >= 0x80 && status < 0xf0 && (status & 0xe0) != 0xc0);

        if (sample < last)
        {
            const juce::uint8 message[] = { status, data1, data2 };
            buffer.addEvent (message, 3, sample);
            return;
        }

        const auto time = (juce::int32) sample;
        const auto size = (juce::uint16) 3;
        juce::uint8 raw[sizeof (time) + sizeof (size) + 3];
        std::memcpy (raw, &time, sizeof (time));
        std::memcpy (raw + sizeof (time), &size, sizeof (size));
        raw[6] = status;
        raw[7] = data1;
        raw[8] = data2;
        buffer.data.addArray (static_cast<const juce::uint8*> (raw), (int) sizeof (raw));
        last = sample;
    }

private:
    juce::MidiBuffer& buffer;
    int last; // the latest sample written so far
};
