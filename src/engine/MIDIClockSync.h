#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <functional>

/**
    Follows an external MIDI clock: measures its tempo, tracks Start, Continue and
    Stop, counts pulses and reports them through three callbacks.

    `handleIncomingMidiMessage` and therefore the callbacks run on the MIDI input
    thread. The shared state is atomic: the engine timer thread and the message
    thread read it without a lock.
*/
class MIDIClockSync : public juce::MidiInputCallback
{
public:
    using TimeSource = std::function<double()>;

    MIDIClockSync();

    /** Called on MIDI Start, on Continue, and when pulses begin while not running. MIDI input thread. */
    std::function<void()> onStart;
    /** Called on MIDI Stop. MIDI input thread. */
    std::function<void()> onStop;
    /** Called on every clock pulse with its index since the last start. MIDI input thread. */
    std::function<void (int)> onClock;

    std::atomic<bool> receivingClock { false };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> lastClockTimeMs { 0.0 };
    std::atomic<int> pulseCount { 0 };
    std::atomic<bool> isRunning { false };

    /** Ring of the most recent pulse times (ms). MIDI input thread; the clock-source
        handler clears the two counters while no input delivers messages.
    */
    std::array<double, 96> pulseTimes {};
    int pulseTimeCount = 0;
    int pulseTimeWriteIndex = 0;

    /** Acts on Timing Clock, Start, Continue and Stop; ignores everything else. MIDI input thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Back to idle: not receiving, count 0, not running, 120 BPM. Message thread. */
    void reset();

    /** Replaces the clock the follower reads; set before any input delivers. */
    void setTimeSource (TimeSource source);

private:
    void handlePulse();

    TimeSource timeSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIClockSync)
};
