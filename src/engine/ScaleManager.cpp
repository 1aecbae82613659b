/*
 * Maps a scale index to its intervals and its display name, and draws random notes from a scale.
 * generateNote() gets its table through getScale(), picks a degree and an octave with the caller's
 * generator, and adds both to the root. The tables are constant and shared, so the only state that
 * changes is the generator's.
 */
#include "ScaleManager.h"

#include "SequencerRandom.h"

#include <algorithm>

// Each table lists semitones above the root, rising from 0 and staying below 12, because
// generateNote() adds whole octaves itself. Lengths differ, from 5 to 12 entries.
const std::vector<int> ScaleManager::majorScale { 0, 2, 4, 5, 7, 9, 11 };
const std::vector<int> ScaleManager::dorianScale { 0, 2, 3, 5, 7, 9, 10 };
const std::vector<int> ScaleManager::phrygianScale { 0, 1, 3, 5, 7, 8, 10 };
const std::vector<int> ScaleManager::lydianScale { 0, 2, 4, 6, 7, 9, 11 };
const std::vector<int> ScaleManager::mixolydianScale { 0, 2, 4, 5, 7, 9, 10 };
const std::vector<int> ScaleManager::aeolianScale { 0, 2, 3, 5, 7, 8, 10 };
const std::vector<int> ScaleManager::locrianScale { 0, 1, 3, 5, 6, 8, 10 };
const std::vector<int> ScaleManager::pentatonicMajorScale { 0, 2, 4, 7, 9 };
const std::vector<int> ScaleManager::pentatonicMinorScale { 0, 3, 5, 7, 10 };
const std::vector<int> ScaleManager::bluesScale { 0, 3, 5, 6, 7, 10 };
const std::vector<int> ScaleManager::harmonicMinorScale { 0, 2, 3, 5, 7, 8, 11 };
const std::vector<int> ScaleManager::melodicMinorScale { 0, 2, 3, 5, 7, 9, 11 };
const std::vector<int> ScaleManager::diminishedScale { 0, 2, 3, 5, 6, 8, 9, 11 };
const std::vector<int> ScaleManager::wholeToneScale { 0, 2, 4, 6, 8, 10 };
const std::vector<int> ScaleManager::chromaticScale { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

// The index order must match the names in getScaleName(). Minor (1) and Aeolian (6) share one
// table, and 0 or an unknown index gives the major scale.
const std::vector<int>& ScaleManager::getScale (int scale) noexcept
{
    switch (scale)
    {
        case 1: return aeolianScale;
        case 2: return dorianScale;
        case 3: return phrygianScale;
        case 4: return lydianScale;
        case 5: return mixolydianScale;
        case 6: return aeolianScale;
        case 7: return locrianScale;
        case 8: return pentatonicMajorScale;
        case 9: return pentatonicMinorScale;
        case 10: return bluesScale;
        case 11: return harmonicMinorScale;
        case 12: return melodicMinorScale;
        case 13: return diminishedScale;
        case 14: return wholeToneScale;
        case 15: return chromaticScale;
        default: return majorScale;
    }
}

const char* ScaleManager::getScaleName (int scale) noexcept
{
    static const char* const names[numScales] = { "Major", "Minor", "Dorian", "Phrygian",
                                                  "Lydian", "Mixolydian", "Aeolian", "Locrian",
                                                  "Pent Maj", "Pent Min", "Blues", "Harm Min",
                                                  "Mel Min", "Diminished", "Whole Tone", "Chromatic" };
    // Out of range gives an empty name, although getScale() still returns a usable table for the
    // same index.
    return scale >= 0 && scale < numScales ? names[scale] : "";
}

int ScaleManager::generateNote (int scale, int rootNote, int octaveMin, int octaveMax, SequencerGenerator& rng)
{
    const auto& table = getScale (scale);
    // The degree is drawn before the octave; swapping the draws would change the notes a given
    // seed produces.
    const auto degree = SequencerRandom::uniformInt (0, static_cast<int> (table.size()) - 1, rng);
    // A maximum below the minimum is raised to it, leaving the one octave octaveMin.
    const auto octave = SequencerRandom::uniformInt (octaveMin, std::max (octaveMin, octaveMax), rng);
    // Root 60, octave 1 and the third Aeolian entry give 60 + 12 + 3 = 75. The sum is made in long
    // long so that extreme arguments cannot overflow before the clamp.
    const auto note = static_cast<long long> (rootNote) + 12LL * octave + table[(size_t) degree];
    // Clamping keeps the note in MIDI range but can leave the scale: 60 + 60 + 9 = 129 becomes
    // 127.
    return static_cast<int> (std::clamp (note, 0LL, 127LL));
}
