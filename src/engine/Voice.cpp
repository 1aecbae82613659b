/*
 * Fills a voice's pattern, then evolves it one step at a time, drawing from the caller's generator
 * in a fixed order so a seed repeats.
 */
#include "Voice.h"

#include "ScaleManager.h"
#include "SequencerRandom.h"

#include <algorithm>

Voice::Voice()
{
    gatePattern.fill (true);
    sequence.fill (60);
}

void Voice::initializeRandomSequence (SequencerGenerator& rng)
{
    for (size_t i = 0; i < (size_t) patternCapacity; ++i)
    {
        sequence[i] = ScaleManager::generateNote (scale, rootNote, octaveMin, octaveMax, rng);
        gatePattern[i] = SequencerRandom::uniform (rng) <= gateProbability;
    }
}

void Voice::advanceSequence (int step, SequencerGenerator& rng)
{
    if (step < 0 || step >= (int) sequence.size())
        return;

    const auto index = (size_t) step;
    const auto keep = SequencerRandom::uniform (rng);

    // A draw lies in [0, 1], so a lock of 1 never redraws.
    if (keep > lock)
    {
        sequence[index] = ScaleManager::generateNote (scale, rootNote, octaveMin, octaveMax, rng);
        gatePattern[index] = SequencerRandom::uniform (rng) <= gateProbability;
        return;
    }

    // The drift ignores the scale and may be 0; 126 + 2 is held at 127. Zero mutation consumes no
    // draw.
    if (mutation > 0.0f && SequencerRandom::uniform (rng) < mutation)
        sequence[index] = std::clamp (sequence[index] + SequencerRandom::uniformInt (-2, 2, rng), 0, 127);
}
