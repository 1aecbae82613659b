#include "HostTimeline.h"

#include <cmath>

HostTimeline::HostTimeline (SequencerEngine& e)
    : engine (e)
{
    engine.setHostTimeline (this);
}

HostTimeline::~HostTimeline()
{
    engine.setHostTimeline (nullptr);
}

float HostTimeline::tempoUnlocked() const
{
    return (float) (currentBpm > 0.0 ? currentBpm : (double) engine.tempo);
}

void HostTimeline::prepare (double rate)
{
    const juce::ScopedLock sl (engine.engineLock); // the engine may read the tempo meanwhile
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
    playing = false;
    restartPending = false;
    transportKnown = false;
    currentBpm = 0.0;
    expectedSample = 0;
}

double HostTimeline::beatAt (double sample) const noexcept
{
    return anchorBeat + (sample - (double) anchorSample) * anchorBpm / (60.0 * sampleRate);
}

double HostTimeline::sampleAt (double beat) const noexcept
{
    return (double) anchorSample + (beat - anchorBeat) * 60.0 * sampleRate / anchorBpm;
}

juce::int64 HostTimeline::roundedSampleAt (double beat) const noexcept
{
    const auto s = sampleAt (beat);
    constexpr auto limit = 4.0e18;
    return (juce::int64) std::llround (juce::jlimit (-limit, limit, s));
}

double HostTimeline::momentAt (double beat, double deviationMs) const noexcept
{
    return sampleAt (beat) + deviationMs * sampleRate / 1000.0;
}

juce::int64 HostTimeline::roundedSampleAt (double beat, double deviationMs) const noexcept
{
    // A note's end and the next step of its voice are the same moment computed the same
    // way, so the note-off never lands after the next note-on.
    const auto s = momentAt (beat, deviationMs);
    constexpr auto limit = 4.0e18;
    return (juce::int64) std::llround (juce::jlimit (-limit, limit, s));
}

void HostTimeline::anchor (juce::int64 sample, double beat, double bpm) noexcept
{
    anchorSample = sample;
    anchorBeat = std::isfinite (beat) ? beat : 0.0;
    anchorBpm = bpm;
}

juce::int64 HostTimeline::firstStepFrom (juce::int64 blockStart, double stepBeats) const noexcept
{
    // The first grid index whose rounded sample lies at or after the block's start.
    auto k = SequencerEngine::gridIndexOf (beatAt ((double) blockStart) / stepBeats);

    for (int guard = 0; guard < 4 && roundedSampleAt ((double) (k - 1) * stepBeats) >= blockStart; ++guard)
        --k;
    for (int guard = 0; guard < 4 && roundedSampleAt ((double) k * stepBeats) < blockStart; ++guard)
        ++k;
    return k;
}

void HostTimeline::restartGridUnlocked (juce::int64 blockStart)
{
    // A step exactly at the new position plays in this block.
    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        const auto stepBeats = (double) SequencerEngine::beatsPerStep (engine.voices[i].division);
        engine.lastStepIndex[i] = firstStepFrom (blockStart, stepBeats) - 1;
        engine.humanizeOffsetMs[i] = 0.0;
    }
}

void HostTimeline::stop (juce::MidiBuffer& out)
{
    endAllNotes (out, 0);
    restartPending = true;
}

void HostTimeline::endAllNotes (juce::MidiBuffer& out, int offset)
{
    for (int i = 0; i < numSounding; ++i)
        out.addEvent (juce::MidiMessage::noteOff (sounding[(size_t) i].channel, sounding[(size_t) i].note), offset);
    numSounding = 0;
}

void HostTimeline::endDueNotes (juce::int64 blockStart, int numSamples, juce::MidiBuffer& out)
{
    for (int i = 0; i < numSounding;)
    {
        auto& n = sounding[(size_t) i];
        const auto at = roundedSampleAt (n.endBeat, n.endOffsetMs);

        if (at - blockStart >= numSamples)
        {
            ++i;
            continue;
        }

        out.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), (int) juce::jmax ((juce::int64) 0, at - blockStart));
        n = sounding[(size_t) --numSounding];
    }
}

void HostTimeline::keepSounding (const SoundingNote& note, juce::MidiBuffer& out, int offset)
{
    if (numSounding == maxSounding)
    {
        // No room: the note that ends first ends now, so nothing is left sounding.
        const auto endOf = [this] (int i)
        { return momentAt (sounding[(size_t) i].endBeat, sounding[(size_t) i].endOffsetMs); };
        int first = 0;
        for (int i = 1; i < numSounding; ++i)
            if (endOf (i) < endOf (first))
                first = i;
        out.addEvent (juce::MidiMessage::noteOff (sounding[(size_t) first].channel, sounding[(size_t) first].note), offset);
        sounding[(size_t) first] = sounding[(size_t) --numSounding];
        notesEndedEarly.fetch_add (1, std::memory_order_relaxed);
    }

    sounding[(size_t) numSounding++] = note;
}

void HostTimeline::process (const Transport& transport, int numSamples, juce::MidiBuffer& out)
{
    if (numSamples <= 0)
        return;

    const juce::ScopedLock sl (engine.engineLock);

    const auto blockStart = transport.hasSamplePosition ? transport.samplePosition : expectedSample;
    const auto wasPlaying = playing;

    // Without any word from the host, it plays at the set's tempo from its start.
    if (transport.hasPlayState)
    {
        playing = transport.playing;
        transportKnown = true;
    }
    else if (! transportKnown)
    {
        playing = true;
    }

    if (transport.bpm > 0.0 && std::isfinite (transport.bpm))
        currentBpm = juce::jlimit (minBpm, maxBpm, transport.bpm);

    const auto bpm = currentBpm > 0.0 ? currentBpm : juce::jlimit (minBpm, maxBpm, (double) engine.tempo);
    const auto jumped = blockStart != expectedSample;
    expectedSample = blockStart + numSamples;

    if (! playing)
    {
        endAllNotes (out, 0);
        return;
    }

    if (! wasPlaying || jumped || restartPending)
    {
        restartPending = false;
        endAllNotes (out, 0);
        const auto beat = transport.hasBeatPosition ? transport.beatPosition
                                                    : (double) blockStart * bpm / (60.0 * sampleRate);
        anchor (blockStart, beat, bpm);
        restartGridUnlocked (blockStart);
    }
    else if (bpm != anchorBpm)
    {
        anchor (blockStart, beatAt ((double) blockStart), bpm);
    }

    // Offs first: a note that ends where the next one begins goes off before it.
    endDueNotes (blockStart, numSamples, out);

    // Each voice's next step in this block. The steps go out in time order across the
    // voices (at one moment in the voices' order), as the engine's own clock plays
    // them, so the generator's draws, and so the notes, are those of the same set and
    // seed played there. A step's moment is its grid moment moved by the voice's
    // humanize deviation.
    const auto numVoices = juce::jmin (engine.voices.size(), (size_t) SequencerEngine::maxVoices);
    std::array<juce::int64, SequencerEngine::maxVoices> next {};
    std::array<double, SequencerEngine::maxVoices> stepBeats {};
    const auto momentOf = [&] (size_t i)
    { return momentAt ((double) next[i] * stepBeats[i], engine.humanizeOffsetMs[i]); };

    for (size_t i = 0; i < numVoices; ++i)
    {
        stepBeats[i] = (double) SequencerEngine::beatsPerStep (engine.voices[i].division);
        const auto first = firstStepFrom (blockStart, stepBeats[i]);
        auto k = engine.lastStepIndex[i] + 1;

        // Normally k is `first`: one less when the step just before the block was not
        // yet played, one more when a tempo change moved the step played last onto
        // this block's first sample, and up to as many steps as a humanize deviation
        // spans either way. Any other value comes from a voice that has just joined or
        // changed its division: it joins the grid here.
        const auto stepMs = stepBeats[i] * 60000.0 / anchorBpm;
        const auto reach = 1 + (juce::int64) std::ceil (maxHumanizeMs / juce::jmax (stepMs, 0.001));
        if (k < first - reach || k > first + reach)
        {
            k = first;
            engine.humanizeOffsetMs[i] = 0.0;
        }
        next[i] = engine.voices[i].active ? k : SequencerEngine::maxGridIndex;
    }

    for (int guard = 0; guard < (numSamples + 1) * SequencerEngine::maxVoices; ++guard)
    {
        size_t i = numVoices;
        auto moment = 0.0;
        for (size_t j = 0; j < numVoices; ++j)
        {
            if (next[j] >= SequencerEngine::maxGridIndex)
                continue;
            const auto m = momentOf (j);
            if (i == numVoices || m < moment)
            {
                i = j;
                moment = m;
            }
        }

        if (i == numVoices)
            break;

        const auto k = next[i];
        const auto at = roundedSampleAt ((double) k * stepBeats[i], engine.humanizeOffsetMs[i]);
        if (at - blockStart >= numSamples)
            break;

        const auto offset = (int) juce::jmax ((juce::int64) 0, at - blockStart);
        const auto event = engine.playTimelineStepUnlocked ((int) i, k); // draws the next step's deviation
        next[i] = k + 1;

        if (event.noteOn < 0)
            continue;

        const auto channel = juce::jlimit (1, 16, event.channel);
        out.addEvent (juce::MidiMessage::noteOn (channel, event.noteOn, (juce::uint8) juce::jlimit (1, 127, event.velocity)), offset);

        // It ends where the voice's next step begins.
        const SoundingNote note { channel, event.noteOn, (double) (k + 1) * stepBeats[i], engine.humanizeOffsetMs[i] };
        const auto endAt = roundedSampleAt (note.endBeat, note.endOffsetMs);

        if (endAt - blockStart < numSamples)
            out.addEvent (juce::MidiMessage::noteOff (channel, event.noteOn), (int) juce::jmax ((juce::int64) offset, endAt - blockStart));
        else
            keepSounding (note, out, offset);
    }
}
