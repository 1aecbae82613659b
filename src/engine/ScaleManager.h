#pragma once

#include "SequencerGenerator.h"
#include <vector>

/** The scale tables and the drawing of single notes from a scale. Immutable; any thread. */
class ScaleManager
{
public:
    static const std::vector<int> majorScale, dorianScale, phrygianScale, lydianScale,
        mixolydianScale, aeolianScale, locrianScale, pentatonicMajorScale,
        pentatonicMinorScale, bluesScale, harmonicMinorScale, melodicMinorScale,
        diminishedScale, wholeToneScale, chromaticScale;

    /** Number of scale indices the editor offers (0..15). */
    static constexpr int numScales = 16;

    /** The table for a scale index; indices outside 0..15 give the major scale. */
    static const std::vector<int>& getScale (int scale) noexcept;

    /** The name the editor shows for a scale index 0..15 (empty outside). */
    static const char* getScaleName (int scale) noexcept;

    /** Draws one note: the degree first, then the octave; clamped to 0..127.
        The caller holds the engine's lock, which guards the generator.
    */
    static int generateNote (int scale, int rootNote, int octaveMin, int octaveMax, SequencerGenerator& rng);
};
