#include "HostTimeline.h"

#include <cmath>
#include <limits>

HostTimeline::HostTimeline (SequencerEngine& e)
    : engine (e) {}

void HostTimeline::prepare (double rate)
{
    sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;
    playing = false;
    restartPending = false;
    transportKnown = false;
    currentBpm = 0.0;
    expectedSample = 0;
    anchored = false;
    steppedTo.fill (SequencerEngine::maxGridIndex);
}

double HostTimeline::beatAt (double sample) const noexcept
{
    return anchorBeat + (sample - (double) anchorSample) * anchorBpm / (60.0 * sampleRate);
}

double HostTimeline::sampleAt (double beat) const noexcept
{
    return (double) anchorSample + (beat - anchorBeat) * 60.0 * sampleRate / anchorBpm;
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

juce::int64 HostTimeline::endSampleOf (const SoundingNote& n) const noexcept
{
    return juce::jmax (n.onSample, roundedSampleAt (n.endBeat, n.endOffsetMs));
}

void HostTimeline::anchor (juce::int64 sample, double beat, double bpm) noexcept
{
    anchored = true;
    anchorSample = sample;
    anchorBeat = std::isfinite (beat) ? beat : 0.0;
    anchorBpm = bpm;
}

juce::int64 HostTimeline::firstStepFrom (juce::int64 blockStart, double stepBeats) const noexcept
{
    // The first grid index whose rounded sample lies at or after the block's start.
    auto k = SequencerEngine::gridIndexOf (beatAt ((double) blockStart) / stepBeats);

    for (int guard = 0; guard < 4 && roundedSampleAt ((double) (k - 1) * stepBeats, 0.0) >= blockStart; ++guard)
        --k;
    for (int guard = 0; guard < 4 && roundedSampleAt ((double) k * stepBeats, 0.0) < blockStart; ++guard)
        ++k;
    return k;
}

juce::int64 HostTimeline::startingStep (juce::int64 blockStart, double stepBeats, double deviationMs) const noexcept
{
    // The first step on the grid at or after the block's start; where the offset moves
    // the steps after it to the block's start or before, the last of those instead.
    auto k = firstStepFrom (blockStart, stepBeats);
    for (int guard = 0; guard < 256 && roundedSampleAt ((double) (k + 1) * stepBeats, deviationMs) <= blockStart; ++guard)
        ++k;
    return k;
}

void HostTimeline::restartGridUnlocked (juce::int64 blockStart, double syncMs)
{
    for (size_t i = 0; i < engine.voices.size(); ++i)
    {
        const auto stepBeats = (double) SequencerEngine::beatsPerStep (engine.voices[i].division);
        engine.lastStepIndex[i] = startingStep (blockStart, stepBeats, syncMs) - 1;
        engine.humanizeOffsetMs[i] = 0.0;
        if (i < steppedTo.size())
            steppedTo[i] = engine.lastStepIndex[i];
    }
}

bool HostTimeline::beatJumped (double hostBeat, juce::int64 blockStart, double bpm) noexcept
{
    if (! std::isfinite (hostBeat))
        return false;

    const auto off = std::abs (hostBeat - beatAt ((double) blockStart));
    if (off <= roundingBeats)
        return false;
    if (off >= driftBeats)
        return true;

    anchor (blockStart, hostBeat, bpm);
    return false;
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

void HostTimeline::endDueNotes (juce::int64 blockStart, juce::int64 endSample, bool inclusive, juce::MidiBuffer& out)
{
    for (int i = 0; i < numSounding;)
    {
        auto& n = sounding[(size_t) i];
        const auto at = endSampleOf (n);

        if (at > endSample || (at == endSample && ! inclusive))
        {
            ++i;
            continue;
        }

        out.addEvent (juce::MidiMessage::noteOff (n.channel, n.note), (int) juce::jmax ((juce::int64) 0, at - blockStart));
        n = sounding[(size_t) --numSounding];
    }
}

void HostTimeline::endNoteOnKey (int channel, int note, juce::MidiBuffer& out, int offset)
{
    for (int i = 0; i < numSounding; ++i)
    {
        auto& n = sounding[(size_t) i];
        if (n.channel == channel && n.note == note)
        {
            out.addEvent (juce::MidiMessage::noteOff (channel, note), offset);
            n = sounding[(size_t) --numSounding];
            return; // a key sounds at most once
        }
    }
}

void HostTimeline::keepSounding (const SoundingNote& note, juce::MidiBuffer& out, int offset)
{
    if (numSounding == maxSounding)
    {
        // No room: the note that ends first ends now, so nothing is left sounding.
        int first = 0;
        for (int i = 1; i < numSounding; ++i)
            if (endSampleOf (sounding[(size_t) i]) < endSampleOf (sounding[(size_t) first]))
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
    const auto blockStart = transport.hasSamplePosition ? transport.samplePosition : expectedSample;
    auto jumped = blockStart != expectedSample;

    if (! playing)
    {
        // Without a sample position, the count stands still with the host.
        if (transport.hasSamplePosition)
            expectedSample = blockStart + numSamples;
        endAllNotes (out, 0);
        return;
    }

    expectedSample = blockStart + numSamples;
    const auto restart = ! wasPlaying || restartPending;

    if (! restart && ! transport.hasSamplePosition && transport.hasBeatPosition)
        jumped = beatJumped (transport.beatPosition, blockStart, anchorBpm);

    const auto syncMs = (double) engine.syncOffsetMs.load (std::memory_order_relaxed);

    if (restart || jumped)
    {
        restartPending = false;
        endAllNotes (out, 0);
        // Without a sample position, the count goes on where the host's beat agrees
        // with it (playing on after a pause), exact where the host rounds its beat.
        const auto counted = beatAt ((double) blockStart);
        auto beat = (double) blockStart * bpm / (60.0 * sampleRate);
        if (transport.hasBeatPosition)
            beat = transport.beatPosition;
        if (! transport.hasSamplePosition && anchored && ! jumped
            && (! transport.hasBeatPosition || std::abs (beat - counted) <= roundingBeats))
            beat = counted;
        anchor (blockStart, beat, bpm);
        restartGridUnlocked (blockStart, syncMs);
    }
    else if (bpm != anchorBpm)
    {
        anchor (blockStart, beatAt ((double) blockStart), bpm);
    }

    // Each voice's next step in this block. The steps go out in time order across the
    // voices (at one moment in the voices' order), as the engine's own clock plays
    // them, so the generator's draws, and so the notes, are those of the same set and
    // seed played there. A step's moment is its grid moment moved by the sync offset
    // and the voice's humanize deviation, and never before the voice's step before.
    const auto numVoices = juce::jmin (engine.voices.size(), (size_t) SequencerEngine::maxVoices);
    std::array<juce::int64, SequencerEngine::maxVoices> next {};
    std::array<double, SequencerEngine::maxVoices> stepBeats {};
    std::array<double, SequencerEngine::maxVoices> floorMoment {};
    const auto momentOf = [&] (size_t i)
    { return juce::jmax (floorMoment[i], momentAt ((double) next[i] * stepBeats[i], syncMs + engine.humanizeOffsetMs[i])); };

    for (size_t i = 0; i < numVoices; ++i)
    {
        stepBeats[i] = (double) SequencerEngine::beatsPerStep (engine.voices[i].division);
        floorMoment[i] = -std::numeric_limits<double>::infinity();
        const auto first = firstStepFrom (blockStart, stepBeats[i]);
        auto k = engine.lastStepIndex[i] + 1;

        // A voice the engine has just made (added, or a set loaded) has stepped on no
        // timeline yet: it joins the grid here, whatever its index says.
        const auto fresh = engine.lastStepIndex[i] == -1 && steppedTo[i] != -1;

        // Normally k is `first`: one less when the step just before the block was not
        // yet played, one more when a tempo change moved the step played last onto
        // this block's first sample, and up to as many steps as the offset and a
        // humanize deviation span either way. Any other value comes from a voice that
        // has just joined or changed its division: it joins the grid here.
        const auto stepMs = stepBeats[i] * 60000.0 / anchorBpm;
        const auto spanMs = maxHumanizeMs + std::abs (syncMs);
        const auto reach = 1 + (juce::int64) std::ceil (spanMs / juce::jmax (stepMs, 0.001));
        if (fresh || k < first - reach || k > first + reach)
        {
            k = startingStep (blockStart, stepBeats[i], syncMs);
            engine.lastStepIndex[i] = k - 1; // joined, even if its first step lies beyond this block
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
        const auto at = juce::jmax (roundedSampleAt ((double) k * stepBeats[i], syncMs + engine.humanizeOffsetMs[i]),
                                    (juce::int64) std::llround (juce::jlimit (-4.0e18, 4.0e18, floorMoment[i])));
        if (at - blockStart >= numSamples)
            break;

        const auto offset = (int) juce::jmax ((juce::int64) 0, at - blockStart);
        const auto event = engine.playTimelineStepUnlocked ((int) i, k); // draws the next step's deviation
        next[i] = k + 1;
        floorMoment[i] = moment;

        if (event.noteOn < 0)
            continue;

        // Offs first: a note that ends where this one begins goes off before it.
        const auto channel = juce::jlimit (1, 16, event.channel);
        endDueNotes (blockStart, blockStart + offset, true, out);
        endNoteOnKey (channel, event.noteOn, out, offset);
        out.addEvent (juce::MidiMessage::noteOn (channel, event.noteOn, (juce::uint8) juce::jlimit (1, 127, event.velocity)), offset);

        // It ends where the voice's next step begins.
        keepSounding ({ channel, event.noteOn, (double) (k + 1) * stepBeats[i], syncMs + engine.humanizeOffsetMs[i], blockStart + offset }, out, offset);
    }

    endDueNotes (blockStart, blockStart + numSamples, false, out);

    for (size_t i = 0; i < numVoices; ++i)
        steppedTo[i] = engine.lastStepIndex[i];
}
