#include "HostTimeline.h"

#include "MidiBlockWriter.h"

#include <cmath>
#include <limits>

namespace
{
/** std::llround of a sample position held within +-4e18, without the library call
    (the block's hot path rounds each step's moment and each note's end).
*/
juce::int64 roundToSample (double s) noexcept
{
    constexpr auto limit = 4.0e18;
    const auto x = s >= -limit ? (s <= limit ? s : limit) : -limit; // NaN too: never cast out of range
    const auto whole = (juce::int64) x; // toward zero
    const auto rest = x - (double) whole; // exact
    return whole + (rest >= 0.5 ? 1 : (rest <= -0.5 ? -1 : 0));
}

void addNote (MidiBlockWriter& out, bool on, int channel, int note, int velocity, int offset)
{
    // The three bytes as MidiMessage::noteOn and noteOff make them, without making one.
    out.add ((juce::uint8) ((on ? 0x90 : 0x80) | (channel - 1)), (juce::uint8) (note & 127), (juce::uint8) (on ? velocity : 0), offset);
}

/** Asks for the memory of the voices that step in this block at once, rather than one
    voice after the other as their steps come: another thread (an editor, a restored
    state) may have written it last.
*/
void prefetchVoice (const Voice& v) noexcept
{
#if defined(__GNUC__) || defined(__clang__)
    const auto* bytes = reinterpret_cast<const char*> (&v);
    for (size_t b = 0; b < sizeof (Voice); b += 64)
        __builtin_prefetch (bytes + b);
#else
    juce::ignoreUnused (v);
#endif
}
} // namespace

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
    const auto newRate = rate > 0.0 && std::isfinite (rate) ? rate : 44100.0;

    // The host's tempo map stays what it was where the samples stay what they were.
    if (newRate != sampleRate)
        numSegments = 0;
    sampleRate = newRate;
    playing = false;
    restartPending = false; // the next block ends what sounds, whether it plays or not
    currentBpm = 0.0;
    expectedSample = 0;
    lastBlockSamples = 0;
    beatsOnTicks = 0;
    forgetHostLine();
    anchored = false;
    currentSegment = -1;
    steppedTo.fill (SequencerEngine::maxGridIndex);
}

double HostTimeline::decimalTempo (double bpm) noexcept
{
    const auto f = (float) bpm;
    if (! std::isfinite (bpm) || (double) f != bpm)
        return bpm;

    // The fewest decimals that read back as the same float. Nine significant digits
    // always do; a tempo is held within 1 to 999 here, so eight decimals at most.
    auto scale = 1.0;
    for (int decimals = 0; decimals <= 8; ++decimals, scale *= 10.0)
    {
        const auto decimal = std::round (bpm * scale) / scale; // the double nearest to it
        if ((float) decimal == f)
            return decimal;
    }
    return bpm;
}

bool HostTimeline::hostBeatOf (const Transport& t, double& beat) noexcept
{
    if (t.hasBeatPosition)
    {
        beat = t.beatPosition;
        return true;
    }
    if (! t.hasBarPosition)
        return false;

    // A time signature no host means (a bar of no beats, a beat of no length) gives no beat.
    constexpr auto farthestBar = (juce::int64) 1 << 40;
    if (! (t.beatsPerBar > 0.0 && t.beatsPerBar <= 1024.0) || t.beatUnit <= 0 || t.beatUnit > 1024 || ! std::isfinite (t.barBeat))
        return false;
    const auto bar = (double) juce::jlimit (-farthestBar, farthestBar, t.bar);
    beat = (bar * t.beatsPerBar + juce::jlimit (0.0, t.beatsPerBar, t.barBeat)) * 4.0 / (double) t.beatUnit;
    return true;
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
    return roundToSample (momentAt (beat, deviationMs));
}

juce::int64 HostTimeline::endSampleOf (const SoundingNote& n) const noexcept
{
    return juce::jmax (n.onSample, roundedSampleAt (n.endBeat, n.endOffsetMs));
}

void HostTimeline::anchor (juce::int64 sample, double beat, double bpm) noexcept
{
    const auto& segment = segments[(size_t) enterSegment (sample, std::isfinite (beat) ? beat : 0.0, bpm)];
    anchored = true;
    anchorSample = segment.start;
    anchorBeat = segment.beat;
    anchorBpm = bpm;

    // The sounding notes end at their beats, which now fall on other samples.
    for (int i = 0; i < numSounding; ++i)
        sounding[(size_t) i].endSample = endSampleOf (sounding[(size_t) i]);
    summarizeSounding();
}

double HostTimeline::segmentBeatAt (const TempoSegment& segment, juce::int64 sample) const noexcept
{
    return segment.beat + (double) (sample - segment.start) * segment.bpm / (60.0 * sampleRate);
}

double HostTimeline::seenBeatAt (juce::int64 sample, double bpm, double* segmentBpm) const noexcept
{
    if (segmentBpm != nullptr)
        *segmentBpm = bpm;
    if (numSegments == 0)
        return (double) sample * bpm / (60.0 * sampleRate);

    // The segment that holds the sample, or else the nearest one.
    int nearest = 0;
    auto distance = std::numeric_limits<juce::int64>::max();
    for (int i = 0; i < numSegments; ++i)
    {
        const auto& s = segments[(size_t) i];
        const auto d = sample < s.start ? s.start - sample : (sample > s.end ? sample - s.end : 0);
        if (d < distance)
        {
            distance = d;
            nearest = i;
        }
    }
    if (segmentBpm != nullptr)
        *segmentBpm = segments[(size_t) nearest].bpm;
    return segmentBeatAt (segments[(size_t) nearest], sample);
}

void HostTimeline::removeSegment (int index) noexcept
{
    for (int i = index; i + 1 < numSegments; ++i)
        segments[(size_t) i] = segments[(size_t) i + 1];
    --numSegments;
    if (currentSegment > index)
        --currentSegment;
    else if (currentSegment == index)
        currentSegment = -1;
}

int HostTimeline::enterSegment (juce::int64 sample, double beat, double bpm) noexcept
{
    // A segment already kept on the same line, reaching this sample, goes on.
    constexpr auto sameLineBeats = 1.0e-7;
    for (int i = 0; i < numSegments; ++i)
    {
        const auto& s = segments[(size_t) i];
        if (s.bpm == bpm && s.start <= sample && sample <= s.end && std::abs (segmentBeatAt (s, sample) - beat) <= sameLineBeats)
            return currentSegment = i;
    }

    // Otherwise the new one replaces what was kept from this sample on.
    for (int i = numSegments; --i >= 0;)
    {
        auto& s = segments[(size_t) i];
        if (s.start == sample)
            removeSegment (i);
        else if (s.start < sample && sample < s.end)
            s.end = sample;
    }

    if (numSegments == maxTempoSegments)
    {
        int shortest = 0;
        for (int i = 1; i < numSegments; ++i)
            if (segments[(size_t) i].end - segments[(size_t) i].start < segments[(size_t) shortest].end - segments[(size_t) shortest].start)
                shortest = i;
        removeSegment (shortest);
    }

    int at = numSegments;
    while (at > 0 && segments[(size_t) at - 1].start > sample)
    {
        segments[(size_t) at] = segments[(size_t) at - 1];
        --at;
    }
    segments[(size_t) at] = { sample, sample, beat, bpm };
    ++numSegments;
    return currentSegment = at;
}

void HostTimeline::extendSegment (juce::int64 end) noexcept
{
    if (currentSegment < 0)
        return;

    auto& s = segments[(size_t) currentSegment];
    if (end <= s.end)
        return;
    s.end = end;

    // Ground now seen on this line is no longer a later segment's.
    while (currentSegment + 1 < numSegments && segments[(size_t) currentSegment + 1].start < end)
    {
        auto& later = segments[(size_t) currentSegment + 1];
        if (later.end <= end)
        {
            removeSegment (currentSegment + 1);
            continue;
        }
        later.beat = segmentBeatAt (later, end);
        later.start = end;
    }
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

namespace
{
constexpr auto halfTick = 0.5 / HostTimeline::ticksPerBeat + 1.0e-7; // and what a float's bar beat adds
} // namespace

void HostTimeline::setHostLine (double low, double high, bool centred) noexcept
{
    lineLow = low;
    lineHigh = high;
    lineCentred = centred;
}

void HostTimeline::forgetHostLine() noexcept
{
    setHostLine (-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
}

bool HostTimeline::onTicks (double beat) noexcept
{
    // Within what a float's bar beat (an LV2 host's time:barBeat) leaves of a whole tick.
    constexpr auto largest = 1.0e9;
    if (! (std::abs (beat) < largest))
        return false;
    const auto ticks = beat * ticksPerBeat;
    return std::abs (ticks - std::round (ticks)) < 1.0e-3;
}

bool HostTimeline::followHostBeat (double hostBeat, juce::int64 blockStart, double bpm) noexcept
{
    if (! std::isfinite (hostBeat))
        return false;

    const auto counted = beatAt ((double) blockStart);
    const auto ticks = roundsToTicks();

    if (bpm != anchorBpm)
    {
        // The tempo changed somewhere in the last block, which the count went through
        // at the old tempo: the host's beat here lies between the count (a change at
        // this block's start) and the count moved by the whole last block at the new
        // tempo (a change at its start). A beat a little outside was rounded; one that
        // was rounded to a tick leaves the middle of what both allow.
        const auto span = (double) lastBlockSamples * (bpm - anchorBpm) / (60.0 * sampleRate);
        const auto low = counted + juce::jmin (0.0, span), high = counted + juce::jmax (0.0, span);
        if (hostBeat >= low - roundingBeats && hostBeat <= high + roundingBeats)
        {
            // Where the beat allows the change at this block's start (a host that
            // starts a block at its tempo change), it is taken to lie there.
            auto lineFrom = juce::jlimit (low, high, hostBeat), lineTo = lineFrom;
            if (ticks && std::abs (hostBeat - counted) <= halfTick)
            {
                lineFrom = lineTo = counted;
            }
            else if (ticks && hostBeat - halfTick <= high && hostBeat + halfTick >= low)
            {
                lineFrom = juce::jmax (low, hostBeat - halfTick);
                lineTo = juce::jmin (high, hostBeat + halfTick);
            }
            const auto beat = 0.5 * (lineFrom + lineTo);
            anchor (blockStart, beat, bpm);
            setHostLine (lineFrom - beat, lineTo - beat, true);
            return false;
        }
    }

    const auto off = std::abs (hostBeat - counted);
    if (off <= roundingBeats)
    {
        if (bpm != anchorBpm)
            anchor (blockStart, counted, bpm);
        if (! ticks)
            return false;

        // A host that rounds its beat to the nearest tick: its line lies within half a
        // tick of each beat it gave since the count was set. After a tempo change
        // inside a block, where the count can be anywhere in what they allow, it keeps
        // to the middle of that; elsewhere it moves only where they exclude it, by the
        // least that puts it back (a beat taken at a start may well be exact). Where
        // they allow nothing, the rounding was not what it seemed: from this beat on.
        // It moves by a twentieth of a sample or more.
        const auto d = hostBeat - counted;
        auto low = juce::jmax (lineLow, d - halfTick), high = juce::jmin (lineHigh, d + halfTick);
        if (low > high)
            low = d - halfTick, high = d + halfTick;
        auto move = lineCentred ? 0.5 * (low + high) : juce::jlimit (low, high, 0.0);
        if (std::abs (move) * 60.0 * sampleRate / bpm < 0.05)
            move = 0.0;
        else
            anchor (blockStart, counted + move, bpm);
        setHostLine (low - move, high - move, lineCentred);
        return false;
    }
    if (off >= driftBeats)
        return true;

    anchor (blockStart, hostBeat, bpm);
    setHostLine (-halfTick, halfTick);
    return false;
}

void HostTimeline::stop (juce::MidiBuffer& out)
{
    endAllNotes (out, 0);
    restartPending = true;
}

void HostTimeline::endAllNotes (juce::MidiBuffer& buffer, int offset)
{
    MidiBlockWriter out (buffer);
    endAllNotes (out, offset);
}

void HostTimeline::endAllNotes (MidiBlockWriter& out, int offset)
{
    for (int i = 0; i < numSounding; ++i)
        addNote (out, false, sounding[(size_t) i].channel, sounding[(size_t) i].note, 0, offset);
    numSounding = 0;
    summarizeSounding();
}

std::uint64_t HostTimeline::keyBit (int channel, int note) noexcept
{
    // A multiplicative hash of the key onto one of 64 bits.
    const auto key = (std::uint64_t) (channel & 15) << 7 | (std::uint64_t) (note & 127);
    return (std::uint64_t) 1 << ((key * 0x9e3779b97f4a7c15ull) >> 58);
}

void HostTimeline::forgetSounding (int index) noexcept
{
    sounding[(size_t) index] = sounding[(size_t) --numSounding];
}

void HostTimeline::summarizeSounding() noexcept
{
    earliestEnd = std::numeric_limits<juce::int64>::max();
    soundingKeys = 0;
    for (int i = 0; i < numSounding; ++i)
    {
        earliestEnd = juce::jmin (earliestEnd, sounding[(size_t) i].endSample);
        soundingKeys |= keyBit (sounding[(size_t) i].channel, sounding[(size_t) i].note);
    }
}

void HostTimeline::endDueNotes (juce::int64 blockStart, juce::int64 endSample, bool inclusive, MidiBlockWriter& out, int channel, int note)
{
    // Most calls find nothing to end: a block's steps after its first, and its end.
    const auto anyDue = earliestEnd < endSample || (inclusive && earliestEnd == endSample);
    if (numSounding == 0 || ! (anyDue || (soundingKeys & keyBit (channel, note)) != 0))
        return;

    for (int i = 0; i < numSounding;)
    {
        const auto& n = sounding[(size_t) i];
        const auto isDue = n.endSample < endSample || (n.endSample == endSample && inclusive);

        // The note on the key about to begin again ends first, however long it had left.
        if (! isDue && ! (n.channel == channel && n.note == note))
        {
            ++i;
            continue;
        }

        const auto at = isDue ? n.endSample : endSample;
        addNote (out, false, n.channel, n.note, 0, (int) juce::jmax ((juce::int64) 0, at - blockStart));
        forgetSounding (i);
    }

    summarizeSounding();
}

void HostTimeline::keepSounding (const SoundingNote& note, MidiBlockWriter& out, int offset)
{
    if (numSounding == maxSounding)
    {
        // No room: the note that ends first ends now, so nothing is left sounding.
        int first = 0;
        for (int i = 1; i < numSounding; ++i)
            if (sounding[(size_t) i].endSample < sounding[(size_t) first].endSample)
                first = i;
        addNote (out, false, sounding[(size_t) first].channel, sounding[(size_t) first].note, 0, offset);
        forgetSounding (first);
        summarizeSounding();
        notesEndedEarly.fetch_add (1, std::memory_order_relaxed);
    }

    auto& n = sounding[(size_t) numSounding++];
    n = note;
    n.endSample = endSampleOf (n);
    soundingKeys |= keyBit (n.channel, n.note);
    earliestEnd = juce::jmin (earliestEnd, n.endSample);
}

void HostTimeline::process (const Transport& transport, int numSamples, juce::MidiBuffer& buffer)
{
    if (numSamples <= 0)
        return;

    MidiBlockWriter out (buffer);

    const juce::ScopedLock sl (engine.engineLock);

    const auto wasPlaying = playing;

    // Nothing plays before the host has said that it plays.
    if (transport.hasPlayState)
        playing = transport.playing;

    if (transport.bpm > 0.0 && std::isfinite (transport.bpm))
    {
        if (transport.bpm != lastGivenBpm)
        {
            lastGivenBpm = transport.bpm;
            lastReadBpm = decimalTempo (juce::jlimit (minBpm, maxBpm, transport.bpm));
        }
        currentBpm = lastReadBpm;
    }

    const auto bpm = currentBpm > 0.0 ? currentBpm : juce::jlimit (minBpm, maxBpm, (double) engine.tempo);
    // A position no timeline reaches (a host's garbage) is held where the arithmetic on it stays in range.
    constexpr auto farthest = (juce::int64) 1 << 60;
    const auto blockStart = transport.hasSamplePosition ? juce::jlimit (-farthest, farthest, transport.samplePosition) : expectedSample;
    auto jumped = blockStart != expectedSample;
    auto hostBeat = 0.0;
    const auto hasHostBeat = hostBeatOf (transport, hostBeat);

    if (! playing)
    {
        // Without a sample position, the count stands still with the host.
        if (transport.hasSamplePosition)
            expectedSample = blockStart + numSamples;
        restartPending = false;
        endAllNotes (out, 0);
        return;
    }

    expectedSample = blockStart + numSamples;
    const auto restart = ! wasPlaying || restartPending;

    if (hasHostBeat)
        beatsOnTicks = onTicks (hostBeat) ? juce::jmin (beatsOnTicks + 1, 1 << 20) : 0;
    if (! restart && ! jumped && hasHostBeat)
        jumped = followHostBeat (hostBeat, blockStart, bpm);

    const auto syncMs = (double) engine.syncOffsetMs.load (std::memory_order_relaxed);

    if (restart || jumped)
    {
        restartPending = false;
        endAllNotes (out, 0);
        // Without a sample position, the count goes on where the host's beat agrees
        // with it (playing on after a pause), exact where the host rounds its beat;
        // with one, the kept beat at the host's tempo stands for a rounded one.
        const auto counted = beatAt ((double) blockStart);
        auto seenBpm = bpm;
        const auto seen = seenBeatAt (blockStart, bpm, &seenBpm);
        auto beat = hasHostBeat ? hostBeat : seen;
        auto ownBeat = ! hasHostBeat;
        if (! transport.hasSamplePosition && anchored && ! jumped
            && (! hasHostBeat || std::abs (beat - counted) <= roundingBeats))
            beat = counted, ownBeat = true;
        else if (hasHostBeat && transport.hasSamplePosition && seenBpm == bpm && std::abs (beat - seen) <= roundingBeats)
            beat = seen, ownBeat = true;
        anchor (blockStart, beat, bpm);
        // A beat the count knew is its own line; the host's may be off by its rounding.
        if (ownBeat)
            setHostLine (0.0, 0.0);
        else
            setHostLine (-halfTick, halfTick);
        restartGridUnlocked (blockStart, syncMs);
    }
    else if (bpm != anchorBpm)
    {
        anchor (blockStart, beatAt ((double) blockStart), bpm);
        forgetHostLine();
    }
    lastBlockSamples = numSamples;

    // Each voice's next step in this block. The steps go out in time order across the
    // voices (at one moment in the voices' order), as the engine's own clock plays
    // them, so the generator's draws, and so the notes, are those of the same set and
    // seed played there. A step's moment is its grid moment moved by the sync offset
    // and the voice's humanize deviation, and never before the voice's step before.
    const auto numVoices = juce::jmin (engine.voices.size(), (size_t) SequencerEngine::maxVoices);
    std::array<juce::int64, SequencerEngine::maxVoices> next {};
    std::array<float, SequencerEngine::maxVoices> stepBeats {}; // as the engine has them: exact
    std::array<double, SequencerEngine::maxVoices> nextMoment {}; // of `next`; infinite: none
    const auto noMoment = std::numeric_limits<double>::infinity();
    const auto samplesPerBeat = 60.0 * sampleRate / anchorBpm;
    const auto spanSamples = (maxHumanizeMs + std::abs (syncMs)) * sampleRate / 1000.0;

    for (size_t i = 0; i < numVoices; ++i)
    {
        stepBeats[i] = SequencerEngine::beatsPerStep (engine.voices[i].division);
        auto k = engine.lastStepIndex[i] + 1;

        // A voice the engine has just made (added, or a set loaded) has stepped on no
        // timeline yet: it joins the grid here, whatever its index says.
        const auto fresh = engine.lastStepIndex[i] == -1 && steppedTo[i] != -1;

        // Normally k is the first step on the grid at or after the block's start: one
        // less when the step just before the block was not yet played, one more when a
        // tempo change moved the step played last onto this block's first sample, and
        // up to as many steps as the offset and a humanize deviation span either way.
        // A k whose grid moment lies further from the block comes from a voice that
        // has just joined or changed its division: it joins the grid here.
        const auto stepSamples = stepBeats[i] * samplesPerBeat;
        const auto gridDistance = std::abs (sampleAt ((double) k * stepBeats[i]) - (double) blockStart);
        if (fresh || ! (gridDistance <= 3.0 * stepSamples + spanSamples))
        {
            k = startingStep (blockStart, stepBeats[i], syncMs);
            engine.lastStepIndex[i] = k - 1; // joined, even if its first step lies beyond this block
            engine.humanizeOffsetMs[i] = 0.0;
        }

        next[i] = engine.voices[i].active ? k : SequencerEngine::maxGridIndex;
        nextMoment[i] = next[i] >= SequencerEngine::maxGridIndex
                            ? noMoment
                            : momentAt ((double) k * stepBeats[i], syncMs + engine.humanizeOffsetMs[i]);
    }

    // The voices with a step in this block, in the order the steps go out: by moment,
    // and at one moment by index. A voice's next step is never earlier than the one it
    // follows, so a voice whose step lies beyond the block has nothing more to play here.
    const auto dueHere = [&] (size_t i)
    { return ! std::isnan (nextMoment[i]) && roundToSample (nextMoment[i]) - blockStart < numSamples; };
    const auto goesBefore = [&] (size_t a, size_t b)
    { return nextMoment[a] < nextMoment[b] || (nextMoment[a] == nextMoment[b] && a < b); };

    std::array<std::uint8_t, SequencerEngine::maxVoices> due {};
    size_t first = 0, end = 0; // due[first, end), in order
    const auto enqueue = [&] (size_t voice)
    {
        auto place = end++;
        for (; place > first && goesBefore (voice, due[place - 1]); --place)
            due[place] = due[place - 1];
        due[place] = (std::uint8_t) voice;
    };

    for (size_t i = 0; i < numVoices; ++i)
    {
        if (dueHere (i))
        {
            prefetchVoice (engine.voices[i]);
            enqueue (i);
        }
    }

    // No step changes who is soloed.
    const auto anySolo = end > 0 && engine.anyVoiceSoloUnlocked();

    for (int guard = 0; first < end && guard < (numSamples + 1) * SequencerEngine::maxVoices; ++guard)
    {
        const size_t i = due[first++];
        const auto moment = nextMoment[i];
        const auto at = roundToSample (moment);
        const auto k = next[i];
        const auto offset = (int) juce::jmax ((juce::int64) 0, at - blockStart);
        const auto step = engine.playTimelineStepUnlocked ((int) i, k, anySolo); // draws the next step's deviation
        const auto deviationMs = syncMs + engine.humanizeOffsetMs[i];
        next[i] = k + 1;
        nextMoment[i] = juce::jmax (moment, momentAt ((double) (k + 1) * stepBeats[i], deviationMs));
        if (dueHere (i))
            enqueue (i);

        if (step.noteOn < 0)
            continue;

        // Offs first: a note that ends where this one begins goes off before it.
        const auto channel = juce::jlimit (1, 16, step.channel);
        endDueNotes (blockStart, blockStart + offset, true, out, channel, step.noteOn);
        addNote (out, true, channel, step.noteOn, juce::jlimit (1, 127, step.velocity), offset);

        // It ends where the voice's next step begins.
        keepSounding ({ channel, step.noteOn, (double) (k + 1) * stepBeats[i], deviationMs, blockStart + offset }, out, offset);
    }

    endDueNotes (blockStart, blockStart + numSamples, false, out);

    for (size_t i = 0; i < numVoices; ++i)
        steppedTo[i] = engine.lastStepIndex[i];

    extendSegment (blockStart + numSamples);

    // The generator's next state is made in a block with nothing to play, rather than
    // in the step that would use it up.
    if (end == 0)
        engine.rng.prepareAhead();
}
