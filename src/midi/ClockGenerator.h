#pragma once

#include "VirtualMidiService.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

/**
    A MIDI clock source for tests, benchmarks and demos: a thread that plays a script
    of Timing Clock pulses (0xF8) at given tempos, silent gaps and transport messages
    (Start, Continue, Stop) into an input of a VirtualMidiService, which delivers them
    on that input's own thread as a real device would.

    Pulses keep to an ideal grid of 60000 / (24 x bpm) ms from the moment play() is
    called; with jitter each pulse is pushed at its ideal time plus a uniform offset
    in -jitter..+jitter ms (never before the pulse ahead of it). Transport messages
    and gaps take their place in the script without moving later pulses off their
    grid other than by the gap itself.

    All operations are called from one controlling thread (a test or a benchmark).
*/
class ClockGenerator
{
public:
    /** One part of a script. */
    struct Segment
    {
        enum class Kind
        {
            pulses,
            gap,
            message
        };

        Kind kind = Kind::pulses;
        int count = 0;         // pulses: how many
        double bpm = 120.0;    // pulses: their tempo
        double ms = 0.0;       // gap: how long nothing is sent
        juce::uint8 byte = 0;  // message: 0xFA Start, 0xFB Continue, 0xFC Stop

        static Segment pulses (int count, double bpm) { return { Kind::pulses, count, bpm, 0.0, 0 }; }
        static Segment gap (double ms) { return { Kind::gap, 0, 0.0, ms, 0 }; }
        static Segment message (juce::uint8 byte) { return { Kind::message, 0, 0.0, 0.0, byte }; }
    };

    /** When one pulse was due and when it was pushed, in ms of the high-resolution counter. */
    struct PulseRecord
    {
        double idealMs = 0.0;
        double pushedMs = 0.0;
    };

    /** The service and input must outlive the generator. */
    ClockGenerator (VirtualMidiService& service, juce::String inputIdentifier);

    /** Abandons a script still playing and joins the thread. */
    ~ClockGenerator();

    /** Uniform pulse jitter of up to +-maxMs from a generator with this seed; 0 for none.
        Set before play().
    */
    void setJitter (double maxMs, juce::uint32 seed);

    /** Starts playing the script on the generator's thread and returns at once.
        A script still playing is abandoned first.
    */
    void play (std::vector<Segment> script);

    /** Blocks until the script has been pushed completely (or abandoned). */
    void waitUntilFinished();

    /** Abandons the script: nothing more is pushed once this returns. */
    void stop();

    /** Every pulse pushed so far, in order (a copy). */
    std::vector<PulseRecord> getPulses() const;

private:
    void run (std::vector<Segment> script);
    bool waitUntil (double targetMs) const;

    VirtualMidiService& service;
    juce::String inputID;
    double jitterMs = 0.0;
    juce::uint32 jitterSeed = 0;

    std::thread thread;
    std::atomic<bool> abandon { false };
    mutable std::mutex recordLock;
    std::vector<PulseRecord> pulseRecords;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClockGenerator)
};
