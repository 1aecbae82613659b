/*
 * Drives the sequencer engine by a hand-moved clock and checks which notes reach the virtual
 * outputs, and at which times. A test sets up voices, starts the engine, runs its timer callback
 * up to a chosen time, then reads the sent messages and the engine's own fields. Changes to voice
 * fields are made under engineLock, in a scope that closes before time moves on. With the
 * transport started at 1000 ms and 120 BPM, a default voice steps every 250 ms, and most expected
 * times follow from that grid. The tests of random draws seed the engine and compare it with a
 * second generator given the same seed.
 */
#include "support/EngineFixture.h"

#include "engine/SequencerRandom.h"

#include <cmath>

namespace
{
    using Engine = EngineFixture;

    // Returns a reference, so a test can set a voice's fields in place. It is fetched anew after
    // voices are added or removed, not kept across such a call.
    Voice& voice (SequencerEngine& e, int i) { return e.voices[(size_t) i]; }
}

TEST_F (Engine, StartsStoppedWithOneDrawnVoiceAt120)
{
    EXPECT_FALSE (engine->isPlaying);
    EXPECT_EQ (engine->tempo, 120.0f);
    EXPECT_EQ (engine->clockSource.load(), SequencerEngine::ClockSource::Internal);
    ASSERT_EQ (engine->voices.size(), 1u);
    // The engine keeps arrays beside voices with one entry per voice; their sizes must agree from
    // the start.
    EXPECT_EQ (engine->voiceStartMs.size(), 1u);
    EXPECT_EQ (engine->midiClock.pulsesPerStep.size(), 1u);
}

TEST_F (Engine, FirstStepFiresOnTheFirstCallbackThenEvery250Ms)
{
    engine->start();
    engine->hiResTimerCallback();

    auto ons = noteOnTimes (synth);
    ASSERT_EQ (ons.size(), 1u);
    // The step advances before it plays, so the first note is that of step 1, and step 0 sounds
    // only when the cycle wraps.
    EXPECT_EQ (voice (*engine, 0).currentStep, 1);
    EXPECT_EQ (ons[0].second, voice (*engine, 0).sequence[1]);

    runUntil (clock.now() + 2000.0);
    ons = noteOnTimes (synth);
    // The note at 1000 plus eight more at 1250 to 3000.
    ASSERT_EQ (ons.size(), 9u);
    for (size_t k = 1; k < ons.size(); ++k)
        EXPECT_DOUBLE_EQ (ons[k].first, 1000.0 + 250.0 * (double) k);

    // Steps cycle through the length: 1, 2, ... 15, 0, 1 ...
    runUntil (1000.0 + 250.0 * 15);
    // The sixteenth step falls at 4750, where the index wraps from 15 to 0.
    EXPECT_EQ (voice (*engine, 0).currentStep, 0);
}

TEST_F (Engine, StartAndStopAreIdempotent)
{
    engine->start();
    runUntil (1100.0);
    const auto origin = engine->internalClock.originMs;
    engine->start();
    // A new origin would shift the grid of a transport that is already running.
    EXPECT_EQ (engine->internalClock.originMs, origin);

    engine->stop();
    const auto count = service.getSentMessages (synth).size();
    engine->stop();
    // A callback that arrives after stop must find nothing to play.
    engine->hiResTimerCallback();
    EXPECT_EQ (service.getSentMessages (synth).size(), count);
}

TEST_F (Engine, TempoChangeFiresNothingAtOnceAndRegridsOnTheTransportOrigin)
{
    engine->start();
    runUntil (1300.0); // steps at 1000 (first callback at 1001) and 1250
    ASSERT_EQ (noteOnTimes (synth).size(), 2u);

    engine->setTempo (60.0f);
    engine->hiResTimerCallback();
    EXPECT_EQ (noteOnTimes (synth).size(), 2u);

    runUntil (2600.0);
    auto ons = noteOnTimes (synth);
    // At 60 BPM a step lasts 500 ms. Counted from the origin at 1000, the steps after 1300 are
    // 1500, 2000 and 2500; counted from the tempo change, they would fall at 1800 and 2300.
    ASSERT_EQ (ons.size(), 5u);
    EXPECT_DOUBLE_EQ (ons[2].first, 1500.0);
    EXPECT_DOUBLE_EQ (ons[3].first, 2000.0);
    EXPECT_DOUBLE_EQ (ons[4].first, 2500.0);

    // Tempo is limited to 20 to 300, the same range as the clock follower's estimate.
    engine->setTempo (1000.0f);
    EXPECT_EQ (engine->tempo, 300.0f);
    engine->setTempo (1.0f);
    EXPECT_EQ (engine->tempo, 20.0f);
}

TEST_F (Engine, MuteAndSoloSilenceNoteOnsButKeepTheNoteOff)
{
    engine->addVoice();
    route (1, "other");
    engine->start();
    runUntil (1010.0);
    ASSERT_EQ (noteOnTimes (synth).size(), 1u);
    ASSERT_EQ (noteOnTimes ("other").size(), 1u);

    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 0).isMuted = true;
        voice (*engine, 1).isSolo = true;
    }
    runUntil (3000.0);

    EXPECT_EQ (noteOnTimes (synth).size(), 1u) << "muted: no further note-ons";
    // The note struck at 1000 ends at the next step, at 1250. Muting stops new notes but must not
    // leave the old one sounding.
    EXPECT_EQ (NoteLedger::noteOffs (service, synth).size(), 1u) << "only the previous note is switched off";
    EXPECT_EQ (voice (*engine, 0).playingNote, -1);
    EXPECT_GT (noteOnTimes ("other").size(), 5u);
    // Nine steps from 1000 to 3000, counted from step 1, so the voice comes back in at the right
    // place when it is unmuted.
    EXPECT_EQ (voice (*engine, 0).currentStep, 9) << "a muted voice keeps stepping";

    // Unmuted but another voice is soloed: still silent.
    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 0).isMuted = false;
    }
    runUntil (4000.0);
    EXPECT_EQ (noteOnTimes (synth).size(), 1u);

    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 1).isSolo = false;
    }
    runUntil (4500.0);
    // The steps at 4250 and 4500 sound again, on top of the one from before the mute.
    EXPECT_EQ (noteOnTimes (synth).size(), 3u);
}

TEST_F (Engine, StopSendsExactlyOneNoteOffPerSoundingVoice)
{
    engine->addVoice();
    engine->addVoice();
    route (1, "b", 3);
    // voice 2 has no device: it steps but sends nothing
    engine->start();
    runUntil (1100.0);
    // Leaves only what stop itself sends to be counted.
    service.clearSentMessages();

    // Read before stop, which sets playingNote back to -1.
    const auto noteA = voice (*engine, 0).playingNote;
    const auto noteB = voice (*engine, 1).playingNote;
    ASSERT_GE (noteA, 0);
    engine->stop();

    auto offsA = NoteLedger::noteOffs (service, synth);
    auto offsB = NoteLedger::noteOffs (service, "b");
    ASSERT_EQ (offsA.size(), 1u);
    ASSERT_EQ (offsB.size(), 1u);
    EXPECT_EQ (offsA[0].message.getNoteNumber(), noteA);
    EXPECT_EQ (offsB[0].message.getNoteNumber(), noteB);
    EXPECT_EQ (offsB[0].message.getChannel(), 3);
    EXPECT_EQ (service.getSentMessages (synth).size(), 1u) << "stop sends no controllers";
    for (auto& v : engine->voices)
        EXPECT_EQ (v.playingNote, -1);
}

TEST_F (Engine, VoiceAddedWhilePlayingJoinsTheGridAndRemovalKeepsOtherGrids)
{
    engine->start();
    runUntil (1400.0);
    engine->addVoice();
    route (1, "late");
    engine->hiResTimerCallback();
    // At 1400 the current step is already under way; the new voice waits for the next grid point,
    // 1500, instead of catching up.
    EXPECT_TRUE (noteOnTimes ("late").empty()) << "no step at once";

    runUntil (1600.0);
    ASSERT_EQ (noteOnTimes ("late").size(), 1u);
    EXPECT_DOUBLE_EQ (noteOnTimes ("late")[0].first, 1500.0);

    engine->addVoice();
    route (2, "third");
    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 2).division = 4; // sixteenths: re-gridded on the origin
    }
    runUntil (2100.0);
    // The third voice moves from index 1 + 1 to 1, and its entries in the per-voice arrays must
    // move with it. If they did not, it would take over the removed voice's timing.
    engine->removeVoice (1);
    ASSERT_EQ (engine->voices.size(), 2u);
    EXPECT_EQ (engine->lastStepIndex.size(), 2u);
    EXPECT_EQ (NoteLedger::hangingNotes (service, { "late" }).size(), 0u) << "removal switches the note off";

    service.clearSentMessages();
    runUntil (2600.0);
    auto first = noteOnTimes (synth);
    auto third = noteOnTimes ("third");
    ASSERT_EQ (first.size(), 2u);
    EXPECT_DOUBLE_EQ (first[0].first, 2250.0);
    EXPECT_DOUBLE_EQ (first[1].first, 2500.0);
    // Sixteenths last 125 ms, so the third voice plays at 2125, 2250, 2375 and 2500, undisturbed
    // by the removal.
    ASSERT_EQ (third.size(), 4u);
    EXPECT_DOUBLE_EQ (third[0].first, 2125.0);
}

TEST_F (Engine, RemoveVoiceIgnoresBadIndicesAndTheLastVoice)
{
    // The engine keeps at least one voice.
    engine->removeVoice (0);
    EXPECT_EQ (engine->voices.size(), 1u);
    engine->addVoice();
    // With two voices only 0 and 1 are valid, so 2 is the first index past the end.
    for (int index : { -1, 2, 99 })
        engine->removeVoice (index);
    EXPECT_EQ (engine->voices.size(), 2u);

    for (int i = 0; i < 20; ++i)
        engine->addVoice();
    // Adding stops at 16 voices, and the clock's per-voice arrays stop with it.
    EXPECT_EQ (engine->voices.size(), 16u);
    EXPECT_EQ (engine->midiClock.nextPulse.size(), 16u);
}

TEST_F (Engine, LengthOneVoicePlaysStepZeroEveryTime)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 0).sequenceLength = 1;
        // With lock at 1 the step keeps its note, so notes sent earlier can be compared with what
        // the sequence holds now.
        voice (*engine, 0).lock = 1.0f;
    }
    engine->start();
    runUntil (2100.0);
    auto ons = noteOnTimes (synth);
    ASSERT_EQ (ons.size(), 5u);
    for (auto& on : ons)
        EXPECT_EQ (on.second, voice (*engine, 0).sequence[0]);
    // With one step, each advance wraps straight back to 0.
    EXPECT_EQ (voice (*engine, 0).currentStep, 0);
}

TEST_F (Engine, HumanizeStaysWithinItsBoundsAndSpreadsAsDocumented)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 0).humanize = 1.0f;
        voice (*engine, 0).division = 5;
        voice (*engine, 0).velocity = 120;
    }
    seed (4242);
    engine->setTempo (300.0f);
    engine->start();

    std::vector<double> offsets;
    std::vector<int> velocities;
    // One minute of engine time in 1 ms ticks, enough for a steady spread.
    for (int tick = 0; tick < 60000; ++tick)
    {
        clock.advance (1.0);
        engine->hiResTimerCallback();
        const auto o = engine->humanizeOffsetMs[0];
        ASSERT_GE (o, -40.0);
        ASSERT_LE (o, 40.0);
        // The offset stands until the next draw, so it is stored only when it changes; otherwise
        // each value would count once per tick.
        if (offsets.empty() || offsets.back() != o)
            offsets.push_back (o);
    }
    for (auto& sent : NoteLedger::noteOns (service, synth))
        velocities.push_back (sent.message.getVelocity());

    ASSERT_GT (velocities.size(), 500u);
    double sum = 0, sumSq = 0;
    for (auto o : offsets)
    {
        sum += o;
        sumSq += o * o;
    }
    // The square root of the mean square less the squared mean.
    const auto sd = std::sqrt (sumSq / (double) offsets.size() - std::pow (sum / (double) offsets.size(), 2));
    // The draws have a spread of 20 and are cut at 40 either way, which brings the measured value
    // down to about 19.2, well within the tolerance.
    EXPECT_NEAR (sd, 20.0, 3.0);

    int clipped = 0;
    for (auto v : velocities)
    {
        ASSERT_GE (v, 1);
        ASSERT_LE (v, 127);
        clipped += v == 127 ? 1 : 0;
    }
    // 127 is only 7 above the voice's velocity, less than half the spread, so roughly a third of
    // the notes end at the top.
    EXPECT_GT (clipped, 0) << "velocity 120 with sd 15 reaches the top and is clamped";
}

TEST_F (Engine, RandomStreamOrderPerStepIsAdvanceThenVelocityThenTiming)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = voice (*engine, 0);
        v.humanize = 0.5f;
        v.lock = 1.0f;     // keep: one draw for the keep decision
        v.mutation = 0.0f; // no drift draw
    }
    seed (777);
    // Given the same seed, the model repeats the engine's draws by hand. A draw taken in another
    // order would change the velocity and the timing.
    SequencerGenerator model;
    model.seed (777);

    engine->start();
    engine->hiResTimerCallback();

    model.discard (1); // keep decision
    // Humanize 0.5 halves the full spread of 15 to 7.5. The value is rounded and then limited to 1
    // to 127, so a note-on never gets velocity 0, which MIDI reads as a note-off.
    const auto velocity = (int) juce::jlimit (1.0f, 127.0f, std::round (SequencerRandom::normal (100.0f, 7.5f, model)));
    const auto timing = juce::jlimit (-40.0f, 40.0f, SequencerRandom::normal (0.0f, 10.0f, model));

    auto ons = NoteLedger::noteOns (service, synth);
    ASSERT_EQ (ons.size(), 1u);
    EXPECT_EQ ((int) ons[0].message.getVelocity(), velocity);
    EXPECT_DOUBLE_EQ (engine->humanizeOffsetMs[0], (double) timing);
    // Equal generators show that the step drew nothing beyond these values.
    EXPECT_EQ (engine->rng, model);
}

TEST_F (Engine, WithoutHumanizeOnlyTheAdvanceDrawsAreConsumed)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        // Just above zero, yet still treated as no humanize: neither velocity nor timing may use a
        // draw.
        voice (*engine, 0).humanize = 0.0009f;
        voice (*engine, 0).lock = 1.0f;
    }
    seed (31);
    SequencerGenerator model;
    model.seed (31);
    engine->start();
    runUntil (3000.0);

    // Every step sounds here, so the number of notes is the number of steps: nine up to 3000.
    model.discard (noteOnTimes (synth).size()); // one keep draw per step
    EXPECT_EQ (engine->rng, model);
    EXPECT_DOUBLE_EQ (engine->humanizeOffsetMs[0], 0.0);
}

TEST_F (Engine, GatedOffStepsAndVoicesWithoutDeviceSendNoNoteOn)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = voice (*engine, 0);
        v.lock = 1.0f;
        // Only even steps are open. The first step played is step 1, so nothing sounds at 1000 and
        // the first note comes with step 2 at 1250.
        for (size_t i = 0; i < 32; ++i)
            v.gatePattern[i] = i % 2 == 0;
    }
    engine->addVoice(); // no device
    engine->start();
    // One millisecond past step 9, whose closed gate must still end the note of step 8.
    runUntil (1000.0 + 250.0 * 8 + 1);

    auto ons = noteOnTimes (synth);
    ASSERT_EQ (ons.size(), 4u); // steps 2, 4, 6, 8
    EXPECT_DOUBLE_EQ (ons[0].first, 1250.0);
    EXPECT_EQ (voice (*engine, 1).playingNote, -1);
    EXPECT_EQ (voice (*engine, 0).playingNote, -1) << "step 9 is gated off and switched step 8 off";
    EXPECT_TRUE (NoteLedger::hangingNotes (service, { synth }).empty());
}

TEST_F (Engine, LazyOpenOnTheFirstEventAndRetryWhenTheOpenFails)
{
    service.setOpenFails (synth, true);
    engine->start();
    runUntil (1600.0);
    // The steps at 1000, 1250 and 1500 each find the device closed, and their notes are dropped.
    EXPECT_FALSE (outputs->isDeviceOpen (synth));
    EXPECT_TRUE (service.getSentMessages (synth).empty());

    service.setOpenFails (synth, false);
    runUntil (1800.0);
    EXPECT_TRUE (outputs->isDeviceOpen (synth));
    // Only the step at 1750 sounds; notes lost while the device was closed are not sent later.
    EXPECT_EQ (noteOnTimes (synth).size(), 1u);
}

TEST_F (Engine, NoNoteStaysSoundingAfterAnySequenceOfStartStopAddRemove)
{
    juce::StringArray ids;
    for (int i = 0; i < 6; ++i)
        ids.add ("out" + juce::String (i));

    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 ops (1234);
    for (int n = 0; n < 3000; ++n)
    {
        switch (ops() % 8)
        {
            case 0: engine->start(); break;
            case 1: engine->stop(); break;
            case 2: engine->addVoice(); break;
            // Draws 0 to 16, so some indices lie past the last voice and must be ignored.
            case 3: engine->removeVoice ((int) (ops() % 17)); break;
            case 4:
            {
                if (engine->isPlaying)
                    break; // re-routing a sounding voice is the editor's job (it switches the note off first)
                const auto i = (int) (ops() % engine->voices.size());
                route (i, ids[(int) (ops() % 6)], (int) (ops() % 16) + 1);
                break;
            }
            case 5:
            {
                const juce::ScopedLock sl (engine->engineLock);
                // The index is always valid, because the engine never lets go of its last voice.
                auto& v = voice (*engine, (int) (ops() % engine->voices.size()));
                v.division = (int) (ops() % 6);
                v.isMuted = ops() % 3 == 0;
                v.isSolo = ops() % 5 == 0;
                v.humanize = (float) (ops() % 3) * 0.5f;
                v.sequenceLength = (int) (ops() % 32) + 1;
                break;
            }
            default:
                runUntil (clock.now() + (double) (ops() % 700));
                break;
        }
    }

    // The sequence may end while playing; only after stop must every note-on have its note-off.
    engine->stop();
    EXPECT_TRUE (NoteLedger::hangingNotes (service, ids).empty());
    EXPECT_TRUE (NoteLedger::hangingNotes (service, { synth }).empty());
    // The outputs' own record of sounding notes must agree with the messages sent.
    EXPECT_TRUE (outputs->getActiveNotes().empty());
}

TEST_F (Engine, AnInsertedVoiceTakesItsPlaceAndJoinsTheRunningGridOnItsOwnDivision)
{
    engine->addVoice();
    route (1, "b");
    {
        const juce::ScopedLock sl (engine->engineLock);
        voice (*engine, 0).division = 4; // sixteenths: 125 ms at 120 BPM
    }
    engine->start();
    runUntil (1400.0);

    Voice removed;
    {
        const juce::ScopedLock sl (engine->engineLock);
        // Copied while the voice is playing, so the copy may carry the number of a sounding note.
        removed = voice (*engine, 0);
    }
    engine->removeVoice (0);
    EXPECT_EQ (NoteLedger::hangingNotes (service, { synth }).size(), 0u);

    engine->insertVoice (0, removed);
    {
        const juce::ScopedLock sl (engine->engineLock);
        ASSERT_EQ (engine->voices.size(), 2u);
        EXPECT_EQ (voice (*engine, 0).sequence, removed.sequence);
        EXPECT_EQ (voice (*engine, 0).midiDeviceID, synth);
        // A number taken over from the copy would later end a note this voice never struck.
        EXPECT_EQ (voice (*engine, 0).playingNote, -1) << "nothing sounds for it yet";
        EXPECT_EQ (voice (*engine, 1).midiDeviceID, "b");
        EXPECT_EQ (engine->midiClock.pulsesPerStep.size(), 2u);
    }

    service.clearSentMessages();
    engine->hiResTimerCallback();
    EXPECT_TRUE (noteOnTimes (synth).empty()) << "no step at once";
    runUntil (1760.0);
    const auto back = noteOnTimes (synth);
    // The 125 ms grid from 1000 has its next points after 1400 at 1500, 1625 and 1750; the voice
    // keeps its own division when it returns.
    ASSERT_EQ (back.size(), 3u);
    EXPECT_DOUBLE_EQ (back[0].first, 1500.0);
    EXPECT_DOUBLE_EQ (back[1].first, 1625.0);
    EXPECT_DOUBLE_EQ (back[2].first, 1750.0);
    ASSERT_EQ (noteOnTimes ("b").size(), 2u);
    EXPECT_DOUBLE_EQ (noteOnTimes ("b")[0].first, 1500.0);

    // Inserting obeys the same limit of 16 voices as adding.
    for (int i = 0; i < 20; ++i)
        engine->insertVoice (1, removed);
    EXPECT_EQ (engine->voices.size(), 16u);
    engine->insertVoice (-1, removed);
    engine->insertVoice (99, removed);
    EXPECT_EQ (engine->voices.size(), 16u);
}
