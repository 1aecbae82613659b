#pragma once

#include "SequencerGenerator.h"

#include <juce_core/juce_core.h>

#include <array>

/**
    One generative voice: a looping 32-step note pattern with a gate per step, the
    settings that draw and evolve it, and where its notes go.

    A plain copyable value owned by the engine's `voices` vector; a copy makes no
    storage but its text's. Every field is guarded by the engine's `engineLock`: hold
    it to read or write any of them.

    What a step reads comes first, and the pattern lies in the voice itself: a block of
    a plugin host in which every voice steps touches a few lines of memory per voice,
    side by side, rather than the voice and two patterns elsewhere.
*/
struct alignas (64) Voice
{
    /** Every pattern holds exactly this many steps, whatever `sequenceLength` is. */
    static constexpr int patternCapacity = 32;

    Voice();

    bool active = true;              // inactive voices are skipped entirely
    bool isMuted = false;
    bool isSolo = false;
    int division = 3;                // 0..5: 1/1, 1/2, 1/4, 1/8, 1/16, 1/32 per step
    int currentStep = 0;             // index of the step played last (runtime)
    int sequenceLength = 16;         // steps in use, 1..32
    int midiChannel = 1;             // 1..16
    int velocity = 100;              // 1..127
    float humanize = 0.0f;           // 0..1 timing and velocity deviation
    float lock = 0.5f;               // probability a step keeps its note
    float mutation = 0.0f;           // probability a kept step drifts by -2..+2
    float gateProbability = 1.0f;    // probability a newly drawn step sounds
    int scale = 0;                   // scale index 0..15
    int rootNote = 0;                // pitch class 0..11
    int octaveMin = 3;               // 0..8
    int octaveMax = 5;               // 0..8
    std::array<bool, patternCapacity> gatePattern; // whether each step sounds
    std::array<int, patternCapacity> sequence;     // note of each step, 0..127

    int playingNote = -1; // note that went out and is not yet off; -1 none (runtime)
    juce::String playingDeviceID; // where playingNote went out (runtime)
    int playingChannel = 1; // the channel it went out on (runtime)
    juce::String midiDeviceID;       // output identifier; empty means no MIDI at all
    juce::String midiDeviceName;     // display name kept with the identifier
    bool lockToGlobalTempo = true;   // stored and saved; every voice follows the global tempo

    /** Draws all 32 steps: for each, the note then the gate. Caller holds the engine lock. */
    void initializeRandomSequence (SequencerGenerator& rng);

    /** Keeps, nudges or redraws one step just before it is played. Caller holds the engine lock. */
    void advanceSequence (int step, SequencerGenerator& rng);
};
