#include "engine/MidiBlockWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct Message
    {
        juce::uint8 status, data1, data2;
        int sample;
    };

    /** The buffer addEvent makes of the same messages, in the same order. */
    juce::MidiBuffer byAddEvent (const juce::MidiBuffer& start, const std::vector<Message>& messages)
    {
        auto buffer = start;
        for (const auto& m : messages)
        {
            const juce::uint8 bytes[] = { m.status, m.data1, m.data2 };
            buffer.addEvent (bytes, 3, m.sample);
        }
        return buffer;
    }

    juce::MidiBuffer byWriter (const juce::MidiBuffer& start, const std::vector<Message>& messages)
    {
        auto buffer = start;
        MidiBlockWriter writer (buffer);
        for (const auto& m : messages)
            writer.add (m.status, m.data1, m.data2, m.sample);
        return buffer;
    }

    std::vector<std::vector<int>> readBack (const juce::MidiBuffer& buffer)
    {
        std::vector<std::vector<int>> read;
        for (const auto meta : buffer)
        {
            std::vector<int> event { meta.samplePosition, meta.numBytes };
            for (int b = 0; b < meta.numBytes; ++b)
                event.push_back (meta.data[b]);
            read.push_back (event);
        }
        return read;
    }
}

// The writer appends to the buffer's data in the framework's own layout: a framework
// that lays its buffer out otherwise fails here, byte for byte.
TEST (MidiBlockWriter, WritesTheBufferAddEventWouldMakeWhateverTheOrder)
{
    juce::MidiBuffer empty, started;
    started.addEvent (juce::MidiMessage::noteOn (3, 64, (juce::uint8) 90), 40);

    const std::vector<std::vector<Message>> cases {
        // In time order, with messages at one sample: an off before the on of its key.
        { { 0x80, 60, 0, 0 }, { 0x90, 60, 100, 0 }, { 0x91, 62, 1, 0 }, { 0x81, 5, 0, 17 }, { 0xe0, 0, 64, 255 } },
        // One out of order, and then in order again from where the others stand.
        { { 0x90, 60, 100, 100 }, { 0x80, 48, 0, 20 }, { 0x90, 50, 7, 20 }, { 0x80, 60, 0, 150 } },
        // Sample positions far from a block's, either way.
        { { 0x9f, 127, 127, -5 }, { 0x8f, 127, 0, 1 << 30 } },
    };

    for (const auto* start : { &empty, &started })
    {
        for (size_t c = 0; c < cases.size(); ++c)
        {
            const auto expected = byAddEvent (*start, cases[c]);
            const auto written = byWriter (*start, cases[c]);

            ASSERT_EQ (written.data.size(), expected.data.size()) << "case " << c;
            EXPECT_EQ (0, std::memcmp (written.data.begin(), expected.data.begin(), (size_t) expected.data.size())) << "case " << c;
            EXPECT_EQ (readBack (written), readBack (expected)) << "case " << c;
        }
    }
}

// What a host reads: the messages and their places, in time order, through the buffer's
// own iterator.
TEST (MidiBlockWriter, AHostReadsTheMessagesAtTheirSamples)
{
    juce::MidiBuffer buffer;
    {
        MidiBlockWriter writer (buffer);
        writer.add (0x80, 60, 0, 12);
        writer.add (0x90, 61, 99, 12);
        writer.add (0x90, 40, 1, 3); // earlier than the last: goes to its place
    }

    const std::vector<std::vector<int>> expected {
        { 3, 3, 0x90, 40, 1 },
        { 12, 3, 0x80, 60, 0 },
        { 12, 3, 0x90, 61, 99 },
    };
    EXPECT_EQ (readBack (buffer), expected);
    EXPECT_EQ (buffer.getNumEvents(), 3);
    EXPECT_EQ (buffer.getFirstEventTime(), 3);
    EXPECT_EQ (buffer.getLastEventTime(), 12);
}
