/*
 * Checks the MIDI clock the engine sends to its chosen outputs: pulse times, the order of Start
 * and Stop around the notes, tempo changes, silence while an external clock leads, a change of
 * outputs during play, and the outputs' place in a saved set. Time is simulated: a playing test
 * starts the engine, ticks it once at the starting moment, then usually lets runDueUntil jump from
 * one due moment to the next. The virtual MIDI service records what outputs receive, and timesOf
 * and kinds read that record back.
 */
#include "support/EngineFixture.h"

#include "engine/MIDIClockSync.h"

#include <cmath>

namespace
{
    /** An engine sending its clock to "Drum Machine", ticked at every due moment as
        the engine's timer wakes.
    */
    struct ClockOut : public EngineFixture
    {
        ClockOut()
        {
            drums = service.addOutput ("Drum Machine", "drums");
            outputs->refreshDeviceList();
            const juce::ScopedLock sl (engine->engineLock);
            engine->clockOutput.setDestinations ({ { "Drum Machine", drums } });
        }

        void setTempo (float bpm)
        {
            engine->setTempo (bpm);
        }

        /** Wakes the engine at each due moment until `ms`, as its timer does. */
        void runDueUntil (double ms)
        {
            for (;;)
            {
                const auto due = engine->nextDueMs.load();
                // A due moment equal to the limit still runs, and the negated test also ends the
                // loop should the due time be NaN.
                if (! (due <= ms))
                    break;
                // A due moment already past must not turn the clock back; the tick then happens at
                // the present time.
                clock.set (juce::jmax (clock.now(), due));
                engine->hiResTimerCallback();
            }
            // The clock ends on `ms` even when the last due moment came earlier, so a following
            // run measures from there.
            clock.set (ms);
        }

        /** The times of the messages with this first byte that an output received. */
        std::vector<double> timesOf (const juce::String& id, juce::uint8 byte) const
        {
            std::vector<double> times;
            for (auto& sent : service.getSentMessages (id))
                if (sent.message.getRawDataSize() > 0 && sent.message.getRawData()[0] == byte)
                    times.push_back (sent.timeMs);
            return times;
        }

        /** What an output received, as short names in order: "start", "clock", "on", "off", "stop". */
        std::vector<std::string> kinds (const juce::String& id) const
        {
            std::vector<std::string> result;
            for (auto& sent : service.getSentMessages (id))
            {
                const auto& m = sent.message;
                const auto b = m.getRawData()[0];
                // The three clock messages are told by their status byte alone; a note's status
                // byte also holds its channel, so JUCE's own tests decide those.
                result.push_back (b == 0xfa ? "start" : b == 0xf8 ? "clock" : b == 0xfc ? "stop"
                                  : m.isNoteOn() ? "on" : m.isNoteOff() ? "off" : "other");
            }
            return result;
        }

        juce::String drums;
    };
}

TEST_F (ClockOut, TwentyFourPulsesPerBeatOnTheirIdealTimesAtSeveralTempos)
{
    for (auto bpm : { 20.0f, 97.0f, 120.0f, 300.0f })
    {
        // Emptying the record lets each tempo count its own 96 pulses, one Start and one Stop.
        service.clearSentMessages();
        setTempo (bpm);
        const auto start = clock.now();
        engine->start();
        engine->hiResTimerCallback();

        const auto beat = 60000.0 / bpm;
        // Pulse 96 would fall exactly four beats in, so ending 0.01 ms sooner leaves pulses 0 to
        // 95. At 120 BPM a beat is 500 ms and the run ends at 1999.99 ms.
        runDueUntil (start + 4.0 * beat - 0.01);
        engine->stop();

        const auto pulses = timesOf (drums, 0xf8);
        ASSERT_EQ (pulses.size(), 96u) << bpm << " BPM: four beats";
        for (size_t n = 0; n < pulses.size(); ++n)
            ASSERT_NEAR (pulses[n], start + (double) n * beat / 24.0, 1.0e-6) << bpm << " BPM, pulse " << n;
        EXPECT_EQ (timesOf (drums, 0xfa).size(), 1u);
        EXPECT_EQ (timesOf (drums, 0xfc).size(), 1u);
        clock.advance (1000.0);
    }
}

TEST_F (ClockOut, StartComesBeforeTheFirstNoteAndStopAfterTheLastOne)
{
    route (0, drums); // the voice plays into the same output as the clock
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = engine->voices[0];
        v.isMuted = false;
        v.division = 2; // quarter notes: one note per 24 pulses
        std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
        v.lock = 1.0f;
    }

    engine->start();
    engine->hiResTimerCallback();
    // Quarter notes fall at 0, 500 and 1000 ms; stopping at 1250 leaves the fourth, at 1500,
    // unplayed.
    runDueUntil (clock.now() + 1250.0); // 2.5 beats at 120
    engine->stop();

    const auto k = kinds (drums);
    ASSERT_GE (k.size(), 5u);
    EXPECT_EQ (k[0], "start");
    EXPECT_EQ (k[1], "clock") << "the beat's pulse goes with the note";
    EXPECT_EQ (k[2], "on");
    EXPECT_EQ (k[k.size() - 2], "off") << "the last note is switched off first";
    EXPECT_EQ (k.back(), "stop");

    // Each note-on comes right after the pulse of its beat: pulses 0, 24, 48.
    int pulse = -1;
    std::vector<int> notePulses;
    for (auto& s : k)
    {
        // Counting from -1 makes the first clock message pulse 0, so a note takes the number of
        // the latest pulse before it.
        pulse += s == "clock" ? 1 : 0;
        if (s == "on")
            notePulses.push_back (pulse);
    }
    EXPECT_EQ (notePulses, std::vector<int> ({ 0, 24, 48 }));
}

TEST_F (ClockOut, ATempoChangeRegridsThePulsesAsItRegridsTheSteps)
{
    const auto start = clock.now();
    engine->start();
    engine->hiResTimerCallback();
    runDueUntil (start + 100.0); // 120 BPM: pulses every 20.833 ms, 0..4 sent

    setTempo (150.0f); // pulses every 16.667 ms from the same origin
    // The change at 100 ms falls on position 6 of the new grid (6 x 16.667), and the next pulse
    // expected is 7, at 116.667 ms.
    runDueUntil (start + 200.0);
    engine->stop();

    const auto pulses = timesOf (drums, 0xf8);
    ASSERT_EQ (pulses.size(), 5u + 6u) << "0..4 at 120, then 7..11 of the new grid";
    for (size_t n = 0; n < 5; ++n)
        EXPECT_NEAR (pulses[n], start + (double) n * 60000.0 / (120.0 * 24.0), 1.0e-6);
    EXPECT_NEAR (pulses[5], start + 7.0 * 60000.0 / (150.0 * 24.0), 1.0e-6) << "the next position of the new grid";
    // Position 12 falls at 200 ms, right on the run's limit, which runDueUntil includes; 7 to 12
    // make the six pulses counted above.
    EXPECT_NEAR (pulses.back(), start + 12.0 * 60000.0 / (150.0 * 24.0) - 0.0, 1.0e-6);
}

TEST_F (ClockOut, FollowingAnExternalClockSendsNothing)
{
    MIDIClockSync sync;
    sync.setTimeSource (clock.source());
    engine->clockSync = &sync;
    engine->setClockSource (SequencerEngine::ClockSource::MidiClock);
    sync.onClock = [this] (int pulse) { engine->processClockPulse (pulse); };

    engine->start();
    const juce::uint8 pulse = 0xf8;
    for (int i = 0; i < 48; ++i)
    {
        // A pulse every 20 ms is 125 BPM (60000 / (24 x 20)), so the 48 pulses make two beats.
        clock.advance (20.0);
        sync.handleIncomingMidiMessage (nullptr, juce::MidiMessage (&pulse, 1));
        engine->hiResTimerCallback();
    }
    engine->stop();
    // The sync is a local and is destroyed before the fixture's engine, so the engine must not
    // keep pointing at it.
    engine->clockSync = nullptr;

    EXPECT_TRUE (service.getSentMessages (drums).empty());
    EXPECT_FALSE (NoteLedger::noteOns (service, synth).empty()) << "the voices did follow the clock";
}

TEST_F (ClockOut, AnOutputTickedWhilePlayingStartsAndOneUntickedStops)
{
    const auto pads = service.addOutput ("Pads", "pads");
    outputs->refreshDeviceList();
    engine->start();
    engine->hiResTimerCallback();
    runDueUntil (clock.now() + 100.0);

    {
        const juce::ScopedLock sl (engine->engineLock);
        // The new list replaces the old one: Drum Machine drops out as Pads comes in.
        engine->clockOutput.setDestinations ({ { "Pads", pads } });
    }
    // No tick runs between the change and this check, so the Stop has to come from setDestinations
    // itself.
    EXPECT_EQ (kinds (drums).back(), "stop");
    runDueUntil (clock.now() + 100.0);
    engine->stop();

    const auto k = kinds (pads);
    ASSERT_GE (k.size(), 3u);
    EXPECT_EQ (k.front(), "start");
    EXPECT_EQ (k.back(), "stop");
    EXPECT_EQ (std::count (k.begin(), k.end(), "start"), 1);
    EXPECT_EQ (timesOf (drums, 0xfc).size(), 1u) << "no second Stop at the end";
}

TEST_F (ClockOut, TheChosenOutputsRoundTripThroughTheSetAsAnOptionalKey)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->clockOutput.setDestinations ({ juce::MidiDeviceInfo ("Drum Machine", drums), juce::MidiDeviceInfo ("Pelmora Out", "pelmora:own-out") });
    }
    const auto text = juce::JSON::toString (engine->toJSON(), true);
    // The match is on exact text, so key order and spacing count as well as the values.
    EXPECT_TRUE (text.contains (R"("clockOutputs": [{"midiDeviceID": "drums", "midiDeviceName": "Drum Machine"}, )"
                                R"({"midiDeviceID": "pelmora:own-out", "midiDeviceName": "Pelmora Out"}]})"))
        << text;

    MIDIOutputManager otherOutputs (service);
    SequencerEngine other (otherOutputs);
    other.fromJSON (juce::JSON::parse (text));
    {
        const juce::ScopedLock sl (other.engineLock);
        ASSERT_EQ (other.clockOutput.getDestinations().size(), 2);
        EXPECT_EQ (other.clockOutput.getDestinations()[1].identifier, "pelmora:own-out");
        EXPECT_EQ (other.clockOutput.getDestinations()[1].name, "Pelmora Out");
    }

    // Unusable elements are skipped.
    other.fromJSON (juce::JSON::parse (R"({"globalParameters": {"clockOutputs": [1, "x", {"midiDeviceID": ""}, {"midiDeviceID": 5},
                                          {"midiDeviceID": "a"}, {"midiDeviceID": "a", "midiDeviceName": "A"}]}})"));
    {
        const juce::ScopedLock sl (other.engineLock);
        // Only the last two elements carry a non-empty text identifier, and as both say "a" they
        // yield a single destination.
        ASSERT_EQ (other.clockOutput.getDestinations().size(), 1);
        EXPECT_EQ (other.clockOutput.getDestinations()[0].identifier, "a");
    }
    other.fromJSON (juce::JSON::parse (R"({"globalParameters": {"clockOutputs": "none"}})"));
    {
        const juce::ScopedLock sl (other.engineLock);
        // The one destination is still "a" from the load before. A missing key, by contrast,
        // empties the list, as the next load shows.
        EXPECT_EQ (other.clockOutput.getDestinations().size(), 1) << "a value that is not a list changes nothing";
    }

    // A set written before the key existed sends no clock, and its other globals load as ever.
    other.fromJSON (juce::JSON::parse (R"({"globalParameters": {"tempo": 99}, "voices": []})"));
    {
        const juce::ScopedLock sl (other.engineLock);
        EXPECT_TRUE (other.clockOutput.getDestinations().isEmpty());
        EXPECT_EQ (other.tempo, 99.0f);
    }

    // With none chosen the key is left out, and the set is as older versions wrote it.
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->clockOutput.setDestinations (juce::Array<juce::MidiDeviceInfo>());
    }
    EXPECT_FALSE (juce::JSON::toString (engine->toJSON(), true).contains ("clockOutputs"));
}
