#pragma once

#include "../midi/MIDIOutputManager.h"

#include <limits>
#include <vector>

/**
    The engine's MIDI clock out: Timing Clock (0xF8, 24 per quarter note) at the
    engine's tempo to every chosen output while the transport runs on the internal
    clock, a Start (0xFA) before an output's first pulse and a Stop (0xFC) when the
    run ends for it.

    The pulses are due moments of the engine's timer, as the steps are: pulse n is
    due at origin + n x 60000 / (24 x bpm), the origin being the transport's, so the
    pulses fall on the steps' grid. A tempo change re-grids them as it re-grids the
    steps: the next pulse is the next grid position of the new tempo.

    Every operation is called with the engine's `engineLock` held (the timer thread,
    or the message thread for the choice of outputs and for stop), and sends through
    the output manager at once.
*/
class ClockOutput
{
public:
    /** The manager must outlive the clock output. */
    explicit ClockOutput (MIDIOutputManager& outputManager);

    /** The outputs that receive the clock, by identifier and name (an identifier
        another device holds now gets nothing). An output no longer chosen gets its Stop now when its
        run had started; a new one gets its Start at the next tick of a run.
    */
    void setDestinations (const juce::Array<juce::MidiDeviceInfo>& outputs);
    const juce::Array<juce::MidiDeviceInfo>& getDestinations() const { return destinationInfo; }
    /** True when this device (identifier and name) receives the clock. */
    bool isDestination (const juce::MidiDeviceInfo& device) const;

    /** Same identifier, and the same name where both have one: one device. A list
        entry whose identifier a target had, under another name, is another device.
    */
    static bool isSameDevice (const juce::MidiDeviceInfo& a, const juce::MidiDeviceInfo& b);

    /** One tick of a run on the internal clock at `bpm`, whose grid starts at
        `originMs` (a new origin starts a new run): Starts first, then every pulse
        due by `nowMs` (a late tick sends the ones it missed, up to one beat).
    */
    void tick (double nowMs, float bpm, double originMs);

    /** Ends the run (transport stopped, or following an external clock): a Stop to
        every output whose run had started. Nothing when none had.
    */
    void end();

    /** When the next pulse is due (time source ms); infinity when no run is going or
        no output is chosen. A tick at or after this moment sends that pulse.
    */
    double nextDueMs() const;

    /** The destinations as the optional global key of the set: an array of objects
        with "midiDeviceID" and "midiDeviceName"; void when none is chosen.
    */
    juce::var toVar() const;

    /** Reads that key: every element that is an object with a non-empty string
        "midiDeviceID" (the first 64, without repeats of one device); anything else is skipped.
        A value that is not an array changes nothing. (A set without the key is read
        as an empty array: none chosen.)
    */
    void fromVar (const juce::var& value);

    /** Pulses per quarter note, and the most a late tick catches up on. */
    static constexpr int pulsesPerBeat = 24;
    static constexpr int maxDestinations = 64;

private:
    struct Destination
    {
        juce::String identifier, name;
        bool started = false; // its Start went out in this run
    };

    juce::int64 pulseIndexAt (double t) const;
    void send (const Destination& d, juce::uint8 byte);

    MIDIOutputManager& outputManager;
    std::vector<Destination> destinations;
    juce::Array<juce::MidiDeviceInfo> destinationInfo;
    bool running = false;
    double originMs = 0.0;
    double periodMs = 0.0;
    juce::int64 lastPulse = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClockOutput)
};
