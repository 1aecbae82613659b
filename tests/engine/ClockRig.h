#pragma once

#include "support/ManualClock.h"
#include "support/NoteLedger.h"

#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <cmath>

/**
    An engine following a clock follower on one manual clock, wired as the main
    component wires them: Start and Continue start the engine and rewind every voice,
    Stop stops it, every pulse goes to processClockPulse.

    The test thread plays both the MIDI input thread (pulses) and the engine timer
    thread (hiResTimerCallback once per virtual millisecond). The engine's own timer
    is off, so nothing runs behind the test's back.
*/
struct ClockRig
{
    static juce::String addSynth (VirtualMidiService& s)
    {
        return s.addOutput ("Clock Synth");
    }

    ManualClock clock { 1000.0 };
    VirtualMidiService service;
    juce::String outputID = addSynth (service);
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };
    MIDIClockSync sync;

    double bpm = 120.0;
    double nextPulseAt = 0.0;
    double nextTickAt = 0.0;

    ClockRig()
    {
        service.setTimeSource (clock.source());
        engine.setTimeSource (clock.source());
        engine.setTimerEnabled (false);
        sync.setTimeSource (clock.source());
        engine.clockSync = &sync;
        engine.setClockSource (SequencerEngine::ClockSource::MidiClock);

        wire (sync, engine);

        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.rng.seed (1234);
            routeVoice (0);
        }

        nextPulseAt = clock.now();
        nextTickAt = clock.now() + 1.0;
    }

    ~ClockRig()
    {
        unwire (sync);
        engine.stop();
    }

    /** The main component's wiring: Start and Continue resume a lost clock, start the
        engine (a no-op while playing) and rewind every voice, Stop stops it, pulses step it.
    */
    static void wire (MIDIClockSync& follower, SequencerEngine& e)
    {
        follower.onStart = [&e, &follower]
        {
            e.resumeLostClock (follower.pulseCount.load());
            e.start();
            const juce::ScopedLock sl (e.engineLock);
            for (auto& v : e.voices)
                v.currentStep = 0;
        };
        follower.onStop = [&e] { e.stop(); };
        follower.onClock = [&e] (int pulse) { e.processClockPulse (pulse); };
    }

    static void unwire (MIDIClockSync& follower)
    {
        follower.onStart = nullptr;
        follower.onStop = nullptr;
        follower.onClock = nullptr;
    }

    /** What the follower's onStart does. */
    void startEngine()
    {
        sync.onStart();
    }

    /** Sends voice i to the synth on channel i + 1. Caller holds engineLock. */
    void routeVoice (size_t i)
    {
        engine.voices[i].midiDeviceID = outputID;
        engine.voices[i].midiDeviceName = "Clock Synth";
        engine.voices[i].midiChannel = (int) i + 1;
    }

    /** Adds a voice routed to the synth; returns its index. */
    size_t addRoutedVoice()
    {
        engine.addVoice();
        const juce::ScopedLock sl (engine.engineLock);
        routeVoice (engine.voices.size() - 1);
        return engine.voices.size() - 1;
    }

    double pulseMs() const { return 60000.0 / (bpm * 24.0); }

    void send (juce::uint8 byte)
    {
        sync.handleIncomingMidiMessage (nullptr, juce::MidiMessage (&byte, 1));
    }

    /** Runs virtual time forward to `untilMs`: timer ticks every ms and, while
        `pulsing`, a clock pulse every pulseMs(), each at its own time, in time order.
    */
    void runUntil (double untilMs, bool pulsing = true)
    {
        for (;;)
        {
            if (! pulsing)
                nextPulseAt = std::max (nextPulseAt, nextTickAt);

            const auto pulseFirst = pulsing && nextPulseAt <= nextTickAt;
            const auto at = pulseFirst ? nextPulseAt : nextTickAt;

            if (at > untilMs)
                break;

            clock.set (at);

            if (pulseFirst)
            {
                send (0xf8);
                nextPulseAt += pulseMs();
            }
            else
            {
                engine.hiResTimerCallback();
                nextTickAt += 1.0;
            }
        }

        clock.set (untilMs);
    }

    /** Runs n more pulses (and the ticks between them), stopping just before the next one. */
    void runPulses (int n)
    {
        const auto end = nextPulseAt + (n - 1) * pulseMs();
        runUntil (end + pulseMs() * 0.5);
    }

    /** Runs the timer alone (no pulses) for ms. */
    void idle (double ms)
    {
        runUntil (clock.now() + ms, false);
    }

    std::vector<VirtualMidiService::SentMessage> noteOns (int channel) const
    {
        std::vector<VirtualMidiService::SentMessage> result;
        for (auto& m : NoteLedger::noteOns (service, outputID))
            if (m.message.getChannel() == channel)
                result.push_back (m);
        return result;
    }

    std::vector<NoteLedger::Key> hanging() const
    {
        return NoteLedger::hangingNotes (service, { outputID });
    }
};
