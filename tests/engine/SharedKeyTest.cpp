// Two voices sounding the same key on one device and channel: whichever way their
// notes end, the device gets one note-off for every note-on, and never a second
// note-on of the key while it sounds.

#include "ClockRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    /** Makes voice i hold note 60 on every step, on the rig's synth, channel 1. Caller holds engineLock. */
    void holdMiddleC (ClockRig& rig, size_t i)
    {
        auto& v = rig.engine.voices[i];
        rig.routeVoice (i);
        v.midiChannel = 1;
        std::fill (v.sequence.begin(), v.sequence.end(), 60);
        std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
        v.lock = 1.0f;
        v.mutation = 0.0f;
    }

    /** A rig whose two voices have both struck middle C on channel 1 of its synth. */
    struct SharedKeyRig : ClockRig
    {
        SharedKeyRig()
        {
            addRoutedVoice();
            {
                const juce::ScopedLock sl (engine.engineLock);
                holdMiddleC (*this, 0);
                holdMiddleC (*this, 1);
            }
            send (0xfa);
            runUntil (clock.now()); // pulse 0: the first step of both
        }

        NoteLedger::Stack stack() const { return NoteLedger::stack (service, { outputID }); }
    };

    void expectEveryNoteOnEnded (const NoteLedger::Stack& s)
    {
        EXPECT_EQ (s.noteOffs, s.noteOns);
        EXPECT_EQ (s.leftOn, 0);
        EXPECT_EQ (s.doubled, 0) << "a second note-on of a sounding key";
        EXPECT_EQ (s.strays, 0) << "a note-off of a silent key";
    }
}

TEST (SharedKey, EveryWayOfEndingNotesSendsAsManyNoteOffsAsNoteOns)
{
    struct Path
    {
        const char* name;
        std::function<void (ClockRig&)> end;
    };

    const Path paths[] = {
        { "stop", [] (ClockRig& r) { r.engine.stop(); } },
        { "load while playing", [] (ClockRig& r) { r.engine.loadDocument (r.engine.toJSON()); } },
        { "re-route both", [] (ClockRig& r)
          {
              for (int i : { 0, 1 })
                  r.engine.editVoice (i, [] (Voice& v) { v.midiChannel = 2; });
          } },
        { "remove both", [] (ClockRig& r)
          {
              r.engine.addVoice(); // the last voice cannot go; this one has no device
              r.engine.removeVoice (0);
              r.engine.removeVoice (0);
          } },
        { "unplug", [] (ClockRig& r)
          {
              r.service.removeOutput (r.outputID);
              r.outputs.refreshDeviceList();
          } },
        { "fallback to the internal clock", [] (ClockRig& r)
          {
              for (int i : { 0, 1 })
                  r.engine.editVoice (i, [] (Voice& v) { v.isMuted = true; }); // the fallback's own steps sound nothing
              r.idle (SequencerEngine::clockLossMs + 100.0);
              ASSERT_TRUE (r.engine.clockLost);
          } },
        { "all notes off (quit)", [] (ClockRig& r) { r.outputs.sendAllNotesOff(); } },
    };

    for (auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        SharedKeyRig rig;
        ASSERT_EQ (rig.noteOns (1).size(), 2u) << "both voices struck the key";
        ASSERT_EQ (rig.outputs.getActiveNotes().size(), 1u);

        path.end (rig);

        expectEveryNoteOnEnded (rig.stack());
        EXPECT_TRUE (rig.outputs.getActiveNotes().empty());
    }
}

TEST (SharedKey, WhileOneVoiceStillHoldsTheKeyTheOthersNoteOffLeavesItSounding)
{
    SharedKeyRig rig;

    rig.engine.editVoice (0, [] (Voice& v) { v.midiChannel = 2; });
    EXPECT_EQ (rig.stack().leftOn, 1) << "voice 1 still sounds it";
    EXPECT_EQ (rig.outputs.getActiveNotes().size(), 1u);

    rig.engine.stop();
    expectEveryNoteOnEnded (rig.stack());
}

TEST (SharedKey, ANoteEndedByAnUnplugIsNotEndedAgainOnTheReopenedPort)
{
    // Voice 0's note is ended when the synth goes away; the synth comes back and voice
    // 1 sounds the key there. Re-routing voice 0 must not end voice 1's note.
    SharedKeyRig rig;
    rig.service.removeOutput (rig.outputID);
    rig.outputs.refreshDeviceList();
    rig.engine.editVoice (0, [] (Voice& v) { v.active = false; });

    rig.service.addOutput ("Clock Synth", rig.outputID);
    rig.outputs.refreshDeviceList();
    rig.runPulses (12); // voice 1's next step, on the reopened port
    ASSERT_EQ (rig.noteOns (1).size(), 3u);

    rig.engine.editVoice (0, [] (Voice& v) { v.midiChannel = 3; });
    EXPECT_EQ (rig.stack().leftOn, 1) << "voice 1's note sounds on";

    rig.engine.stop();
    expectEveryNoteOnEnded (rig.stack());
}
