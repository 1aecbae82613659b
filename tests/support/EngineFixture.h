#pragma once

#include "ManualClock.h"
#include "NoteLedger.h"

#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"

#include <gtest/gtest.h>

/**
    An engine over a virtual MIDI service, driven through the time seam: the real
    timer is off, and `runUntil` moves the clock in 1 ms ticks and calls the callback
    itself, as the timer thread would.
*/
struct EngineFixture : public ::testing::Test
{
    EngineFixture();
    ~EngineFixture() override;

    /** Routes voice i to an output (added on first use) and a channel. */
    void route (int voiceIndex, const juce::String& outputID, int channel = 1);

    /** Seeds the engine's generator under its lock. */
    void seed (unsigned value);

    /** Ticks the clock by 1 ms and calls the callback until `ms` is reached. */
    void runUntil (double ms);

    /** The note-ons an output received, as (time, note) pairs. */
    std::vector<std::pair<double, int>> noteOnTimes (const juce::String& outputID) const;

    ManualClock clock;
    VirtualMidiService service;
    juce::String synth;
    std::unique_ptr<MIDIOutputManager> outputs;
    std::unique_ptr<SequencerEngine> engine;
};
