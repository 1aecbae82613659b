/*
 * Encodes each voice's notes into a temporary track file as they arrive, then joins the tracks
 * behind a header and a tempo track. begin sets the tempo that turns milliseconds into ticks, so
 * it has to come before the notes. noteOn creates a voice's track at its first note, noteOn and
 * noteOff append through add, and finish closes the tracks before writeFile copies them. The first
 * failure is kept in a shared string, which stops further notes and makes finish return before it
 * touches the target.
 */
#include "StreamedTakeWriter.h"

#include "TakeWriter.h"

#include "core/AtomicFileWriter.h"

#include <cmath>

namespace
{
/** A track event's bytes as the framework's file writer puts them: the tick delta as
    a variable-length number, then the message, its status left out when it repeats
    the previous one's (running status; never for system and meta messages).
*/
struct TrackEncoder
{
    juce::int64 lastTick = 0;
    juce::uint8 lastStatus = 0;
    bool first = true;

    static void writeVariableLength (juce::OutputStream& out, juce::uint32 v)
    {
        // Collects 7-bit groups so that the most significant one ends in the lowest byte and is
        // written first; a set top bit means more follow. For 960 the buffer goes from 0x40 to
        // 0x4087, and the bytes written are 0x87, 0x40. Four groups fit, which covers deltas up to
        // 0x0fffffff.
        auto buffer = v & 0x7f;
        while ((v >>= 7) != 0)
        {
            buffer <<= 8;
            buffer |= ((v & 0x7f) | 0x80);
        }

        for (;;)
        {
            out.writeByte ((char) buffer);
            if ((buffer & 0x80) == 0)
                break;
            buffer >>= 8;
        }
    }

    void write (juce::OutputStream& out, juce::int64 tick, const juce::MidiMessage& message)
    {
        writeVariableLength (out, (juce::uint32) juce::jmax ((juce::int64) 0, tick - lastTick));
        lastTick = tick;

        auto* data = message.getRawData();
        auto size = message.getRawDataSize();
        const auto status = data[0];

        // A meta event's status is remembered too, so the channel message after it differs and is
        // written in full, as running status does not carry across meta events.
        if (status == lastStatus && (status & 0xf0) != 0xf0 && size > 1 && ! first)
        {
            ++data;
            --size;
        }

        out.write (data, (size_t) size);
        lastStatus = status;
        first = false;
    }
};
} // namespace

struct StreamedTakeWriter::Track
{
    std::unique_ptr<juce::TemporaryFile> file;
    // Declared after the file so that it is destroyed first: the stream is closed before the
    // temporary file is deleted.
    std::unique_ptr<juce::FileOutputStream> out;
    TrackEncoder encoder;
};

StreamedTakeWriter::StreamedTakeWriter (const juce::File& t)
    : target (t)
{
}

// Defaulted here, where Track is a complete type, as the unique_ptrs in the header need to delete
// it.
StreamedTakeWriter::~StreamedTakeWriter() = default;

void StreamedTakeWriter::begin (double tempo)
{
    bpm = std::isfinite (tempo) && tempo > 0.0 ? tempo : 120.0;
}

juce::int64 StreamedTakeWriter::tickAt (double timeMs) const
{
    // TakeWriter's tempo map with its one tempo from 0.
    if (! (timeMs > 0.0))
        return 0;
    // At 120 BPM a quarter note is 500 ms or 960 ticks, so 250 ms becomes tick 480.
    return std::llround (timeMs * TakeWriter::ticksPerMs (bpm));
}

void StreamedTakeWriter::failWith (const juce::String& reason)
{
    if (failure.isEmpty())
        failure = reason;
}

void StreamedTakeWriter::noteOn (int voiceIndex, int channel, int note, int velocity, double timeMs)
{
    if (! juce::isPositiveAndBelow (voiceIndex, 0xffff) || failure.isNotEmpty())
        return;

    if ((size_t) voiceIndex >= tracks.size())
        tracks.resize ((size_t) voiceIndex + 1);

    auto& track = tracks[(size_t) voiceIndex];
    if (track == nullptr)
    {
        // A short name of its own beside the target, whatever the target's name.
        track = std::make_unique<Track>();
        track->file = std::make_unique<juce::TemporaryFile> (target.getSiblingFile ("pelmora-track"), juce::TemporaryFile::useHiddenFile);
        track->out = std::make_unique<juce::FileOutputStream> (track->file->getFile());

        if (! track->out->openedOk())
        {
            const auto& status = track->out->getStatus();
            failWith (status.getErrorMessage().isNotEmpty() ? status.getErrorMessage() : juce::String ("the folder is not writable"));
            return;
        }

        // The track's name goes in at tick 0, ahead of the note that caused the track to be made.
        track->encoder.write (*track->out, 0, juce::MidiMessage::textMetaEvent (3, TakeWriter::trackName (voiceIndex)));
    }

    // Velocity is held to at least 1, because MIDI reads a note-on with velocity 0 as a note-off.
    add (voiceIndex, timeMs, juce::MidiMessage::noteOn (juce::jlimit (1, 16, channel), note & 0x7f, (juce::uint8) juce::jlimit (1, 127, velocity)));
}

void StreamedTakeWriter::noteOff (int voiceIndex, int channel, int note, double timeMs)
{
    if (failure.isEmpty())
        add (voiceIndex, timeMs, juce::MidiMessage::noteOff (juce::jlimit (1, 16, channel), note & 0x7f, (juce::uint8) 0));
}

void StreamedTakeWriter::add (int voiceIndex, double timeMs, const juce::MidiMessage& message)
{
    // A note-off for a voice that has had no note-on is dropped and makes no track.
    if (! juce::isPositiveAndBelow (voiceIndex, (int) tracks.size()) || tracks[(size_t) voiceIndex] == nullptr)
        return;

    auto& track = *tracks[(size_t) voiceIndex];
    const auto tick = tickAt (timeMs);
    // The latest tick over all voices, apart from the encoder's own, which serves one track's
    // deltas.
    lastTick = juce::jmax (lastTick, tick);
    track.encoder.write (*track.out, tick, message);

    if (track.out->getStatus().failed())
        failWith (track.out->getStatus().getErrorMessage());
}

juce::Result StreamedTakeWriter::finish (const juce::String& title, double endMs)
{
    // If the bars end at tick 3840 but a late note-off fell on 3850, every track ends at 3850.
    const auto endTick = juce::jmax (tickAt (endMs), lastTick);
    const auto endOfTrack = juce::MidiMessage::endOfTrack();

    // Every voice track complete on disk before the file is joined.
    int voiceTracks = 0;
    for (auto& track : tracks)
    {
        if (track == nullptr || failure.isNotEmpty())
            continue;

        track->encoder.write (*track->out, endTick, endOfTrack);
        // Flushed before the status is read, so that a failure to write buffered bytes is seen
        // here.
        track->out->flush();
        if (track->out->getStatus().failed())
            failWith (track->out->getStatus().getErrorMessage());
        // Closes the file before writeFile measures and reads it.
        track->out.reset();
        ++voiceTracks;
    }

    if (failure.isNotEmpty())
        return juce::Result::fail (failure);

    return AtomicFileWriter::replace (target, [&] (juce::OutputStream& out)
                                      { return writeFile (out, title, endTick, voiceTracks); });
}

bool StreamedTakeWriter::writeFile (juce::OutputStream& out, const juce::String& title, juce::int64 endTick, int voiceTracks) const
{
    // The track count includes the tempo track: three voices that played give 4.
    if (! (out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MThd"))
           && out.writeIntBigEndian (6)
           && out.writeShortBigEndian (1)
           && out.writeShortBigEndian ((short) (1 + voiceTracks))
           && out.writeShortBigEndian ((short) TakeWriter::ticksPerQuarterNote)))
        return false;

    {
        // Built in memory first because the chunk's length is written ahead of its data.
        juce::MemoryOutputStream tempo;
        TrackEncoder encoder;
        if (title.isNotEmpty())
            encoder.write (tempo, 0, juce::MidiMessage::textMetaEvent (3, title));
        encoder.write (tempo, 0, TakeWriter::fourFourTime());
        encoder.write (tempo, 0, juce::MidiMessage::tempoMetaEvent (TakeWriter::microsecondsPerQuarter (bpm)));
        encoder.write (tempo, endTick, juce::MidiMessage::endOfTrack());

        if (! (out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MTrk"))
               && out.writeIntBigEndian ((int) tempo.getDataSize())
               && out.write (tempo.getData(), tempo.getDataSize())))
            return false;
    }

    for (auto& track : tracks)
    {
        // Voices without a track were not counted in finish either, so the header's count matches
        // the chunks.
        if (track == nullptr)
            continue;

        const auto& file = track->file->getFile();
        const auto size = file.getSize();
        juce::FileInputStream in (file);

        // The number of bytes copied must equal the length already written, or the join counts as
        // failed.
        if (! (in.openedOk()
               && out.writeIntBigEndian ((int) juce::ByteOrder::bigEndianInt ("MTrk"))
               && out.writeIntBigEndian ((int) size)
               && out.writeFromInputStream (in, -1) == size))
            return false;
    }

    return true;
}
