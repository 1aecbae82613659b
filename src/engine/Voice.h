#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <vector>

/**
    One generative voice: a looping 32-step note pattern with a gate per step, the
    settings that draw and evolve it, and where its notes go.

    A plain copyable value owned by the engine's `voices` vector. Every field is
    guarded by the engine's `engineLock`: hold it to read or write any of them.
*/
struct Voice
{
    /** Every pattern holds exactly this many steps, whatever `sequenceLength` is. */
    static constexpr int patternCapacity = 32;

    Voice();

    std::vector<int> sequence;       // note of each step, 0..127
    std::vector<bool> gatePattern;   // whether each step sounds
    int playingNote = -1; // note that went out and is not yet off; -1 none (runtime)
    juce::String playingDeviceID; // where playingNote went out (runtime)
    int playingChannel = 1; // the channel it went out on (runtime)
    bool active = true;              // inactive voices are skipped entirely
    int currentStep = 0;             // index of the step played last (runtime)
    juce::String midiDeviceID;       // output identifier; empty means no MIDI at all
    juce::String midiDeviceName;     // display name kept with the identifier
    int midiChannel = 1;             // 1..16
    bool lockToGlobalTempo = true;   // stored and saved; every voice follows the global tempo
    int division = 3;                // 0..5: 1/1, 1/2, 1/4, 1/8, 1/16, 1/32 per step
    int sequenceLength = 16;         // steps in use, 1..32
    int scale = 0;                   // scale index 0..15
    int rootNote = 0;                // pitch class 0..11
    int octaveMin = 3;               // 0..8
    int octaveMax = 5;               // 0..8
    float lock = 0.5f;               // probability a step keeps its note
    float mutation = 0.0f;           // probability a kept step drifts by -2..+2
    float gateProbability = 1.0f;    // probability a newly drawn step sounds
    int velocity = 100;              // 1..127
    float humanize = 0.0f;           // 0..1 timing and velocity deviation
    bool isMuted = false;
    bool isSolo = false;

    /** Draws all 32 steps: for each, the note then the gate. Caller holds the engine lock. */
    void initializeRandomSequence (std::mt19937& rng);

    /** Keeps, nudges or redraws one step just before it is played. Caller holds the engine lock. */
    void advanceSequence (int step, std::mt19937& rng);
};
