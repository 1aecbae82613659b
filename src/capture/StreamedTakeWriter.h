#pragma once

#include "SetRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

/**
    Writes a render's MIDI file as its notes come, holding none of them: each
    voice's track goes to a temporary file of its own beside the target as the
    notes arrive, and `finish` joins the header, the tempo track and the voice
    tracks into the target through AtomicFileWriter::replace, so the target is
    replaced whole or left as it was. Memory stays the same whatever the length.

    The bytes are those TakeWriter writes for the same notes collected into a take
    that starts at 0 with one tempo: type 1, 960 ticks per quarter note, the title
    track, then one track per voice that played a note, in voice order.

    One thread at a time. The temporary files go when the writer does.
*/
class StreamedTakeWriter : public SetRenderer::NoteSink
{
public:
    explicit StreamedTakeWriter (const juce::File& target);
    ~StreamedTakeWriter() override;

    void begin (double bpm) override;
    void noteOn (int voiceIndex, int channel, int note, int velocity, double timeMs) override;
    void noteOff (int voiceIndex, int channel, int note, double timeMs) override;

    /** Writes the file, titled `title` (empty: no title), every track ending at
        `endMs` or at the last note if that is later. The first failure since the
        writer was made (a temporary file that could not be written, then the
        target) is the result; the target is untouched on any failure.
    */
    juce::Result finish (const juce::String& title, double endMs);

private:
    struct Track;

    juce::int64 tickAt (double timeMs) const;
    void add (int voiceIndex, double timeMs, const juce::MidiMessage& message);
    void failWith (const juce::String& reason);
    bool writeFile (juce::OutputStream& out, const juce::String& title, juce::int64 endTick, int voiceTracks) const;

    juce::File target;
    double bpm = 120.0;
    juce::int64 lastTick = 0;
    std::vector<std::unique_ptr<Track>> tracks; // by voice index; null for a voice without a note
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamedTakeWriter)
};
