// Set file -> engine: any bytes, read as Load reads a file, applied to an engine, must
// leave a sane set that saves and loads again to the same text.

#include "engine/ConfigurationFile.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
// Members are built top to bottom and torn down in reverse, so service exists before outputs takes
// it, and outputs before engine does. Reordering them would hand over an object that is not yet
// constructed.
struct Rig
{
    VirtualMidiService service;
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };

    // Every input starts from the same set, so a finding reproduces from its input alone.
    const juce::var start = ConfigurationFile::parse (R"({"globalParameters":{"tempo":120,"syncOffsetMs":0},"voices":[{}]})");
};

void require (bool condition, const char* what, const juce::String& detail = {})
{
    if (condition)
        return;

    std::fprintf (stderr, "broken invariant: %s\n%s\n", what, detail.toRawUTF8());
    std::abort();
}

bool within (float value, float low, float high)
{
    return value >= low && value <= high; // false for NaN
}

void requireSaneSet (SequencerEngine& engine)
{
    // Held until return, so the voices and the per-voice arrays are compared without a change in
    // between by code that takes the same lock.
    const juce::ScopedLock sl (engine.engineLock);
    const auto n = engine.voices.size();

    require (n >= 1 && n <= 16, "1 to 16 voices", juce::String ((int) n));
    require (std::isfinite (engine.tempo) && engine.tempo > 0.0f, "a positive, finite tempo", juce::String (engine.tempo));
    require (within (engine.syncOffsetMs.load(), -50.0f, 50.0f), "the sync offset in -50..50");
    // These six arrays run parallel to voices: after a set of three voices loads, each must hold
    // three entries, even if the engine held more or fewer before.
    require (engine.voiceStartMs.size() == n && engine.lastStepIndex.size() == n && engine.stepDurationMs.size() == n
                 && engine.humanizeOffsetMs.size() == n && engine.midiClock.nextPulse.size() == n && engine.midiClock.pulsesPerStep.size() == n,
             "one timing entry per voice");

    for (const auto& v : engine.voices)
    {
        // The patterns keep 32 entries whatever sequenceLength says, so its own limit of 32 below
        // also keeps a step within that length inside them.
        require (v.sequence.size() == 32 && v.gatePattern.size() == 32, "32-entry patterns");

        for (auto note : v.sequence)
            require (note >= 0 && note <= 127, "notes in 0..127");

        require (v.midiChannel >= 1 && v.midiChannel <= 16, "channel in 1..16");
        require (v.division >= 0 && v.division <= 5, "division in 0..5");
        require (v.sequenceLength >= 1 && v.sequenceLength <= 32, "length in 1..32");
        require (v.scale >= 0 && v.scale <= 15, "scale in 0..15");
        require (v.rootNote >= 0 && v.rootNote <= 11, "root in 0..11");
        // The chained comparisons bound both ends: a range of 5 to 3 fails although each number
        // alone lies in 0..8.
        require (v.octaveMin >= 0 && v.octaveMin <= v.octaveMax && v.octaveMax <= 8, "octaves in 0..8, in order");
        require (v.velocity >= 1 && v.velocity <= 127, "velocity in 1..127");
        require (within (v.lock, 0, 1) && within (v.mutation, 0, 1) && within (v.gateProbability, 0, 1) && within (v.humanize, 0, 1),
                 "fractions in 0..1");
        require (v.currentStep == 0 && v.playingNote == -1, "a loaded voice starts afresh");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // Built on the first input and kept for later ones, which is why the next line puts the start
    // set back before the input is parsed.
    static Rig rig;
    rig.engine.fromJSON (rig.start);

    const auto document = ConfigurationFile::parse (data, size);

    if (document.isVoid())
        return 0; // "Invalid JSON file."

    require (document.isObject() || document.isArray(), "a document is an object or an array");
    rig.engine.fromJSON (document);
    requireSaneSet (rig.engine);

    // The first save is the reference, not the input, because the input may spell or order the
    // same set differently from what toText writes.
    const auto saved = ConfigurationFile::toText (rig.engine.toJSON());
    const auto reloaded = ConfigurationFile::parse (saved);
    require (reloaded.isObject(), "what Save writes loads again", saved);

    rig.engine.fromJSON (reloaded);
    requireSaneSet (rig.engine);
    const auto savedAgain = ConfigurationFile::toText (rig.engine.toJSON());
    require (savedAgain == saved, "save, load and save again give the same text", saved + "\n" + savedAgain);
    return 0;
}
