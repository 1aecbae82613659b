// The real MIDI path: JuceMidiService, the output manager and the engine against the
// ALSA sequencer, with another client (SeqClient) in the part of a synth, a DAW or
// aseqdump. Runs only where /dev/snd/seq exists (see AlsaTestMain.cpp).

#include "SeqClient.h"
#include "support/ManualClock.h"

#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/JuceMidiService.h"
#include "midi/MIDIOutputManager.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    // Trims the names exactly as identifierOf does, so a name found in this list can also be
    // looked up there.
    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& list)
    {
        juce::StringArray names;
        for (auto& info : list)
            names.add (info.name.trim());
        return names;
    }

    // Returns the identifier of the first device whose trimmed name matches exactly, or an empty
    // string when there is none; the tests assert on the result before they open or route to it.
    juce::String identifierOf (const juce::Array<juce::MidiDeviceInfo>& list, const juce::String& name)
    {
        for (auto& info : list)
            if (info.name.trim() == name)
                return info.identifier;
        return {};
    }

    // Keeps the order of arrival. The mask drops the channel and the bit that tells note-on from
    // note-off: 0x82 and 0x92 both become 0x80 and stay, while 0xb0 becomes 0xa0 and 0xf8 becomes
    // 0xe0, so controllers and clock bytes fall out.
    std::vector<std::vector<juce::uint8>> notesIn (const std::vector<SeqClient::Received>& received)
    {
        std::vector<std::vector<juce::uint8>> notes;
        for (auto& r : received)
            if (! r.bytes.empty() && (r.bytes[0] & 0xe0) == 0x80) // note-off or note-on
                notes.push_back (r.bytes);
        return notes;
    }

    size_t countNoteOns (const std::vector<SeqClient::Received>& received)
    {
        size_t n = 0;
        // A note-on with velocity 0 means note-off in MIDI, so it is not counted. Reading note[2]
        // relies on complete three-byte messages, which SeqClient delivers because its decoder
        // writes every status byte.
        for (auto& note : notesIn (received))
            n += (note[0] & 0xf0) == 0x90 && note[2] > 0 ? 1 : 0;
        return n;
    }

    /** Collects what a framework input delivers, on the framework's input thread. */
    struct Collector : public juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            messages.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }

        // Polls every 5 ms and returns a copy of everything collected so far, removing nothing. On
        // a timeout it returns what there is, even if that is less than `atLeast`, so the caller's
        // comparison fails and shows the partial list.
        std::vector<std::vector<juce::uint8>> take (size_t atLeast, int timeoutMs)
        {
            for (int waited = 0; waited < timeoutMs; waited += 5)
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    if (messages.size() >= atLeast)
                        return messages;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
            const std::lock_guard<std::mutex> lock (mutex);
            return messages;
        }

        std::mutex mutex;
        std::vector<std::vector<juce::uint8>> messages;
    };

    /** An engine on the real service, stepped through the time seam: one voice at
        1/16 that repeats a known pattern of eight distinct notes with every gate on.
    */
    struct RealEngine
    {
        RealEngine (MidiService& service, const juce::String& deviceID, const juce::String& deviceName)
            : outputs (service), engine (outputs)
        {
            // With the engine's timer off and a manual clock as its time source, musical time
            // moves only when a test moves it, so the number of steps played does not depend on
            // the speed of the machine.
            engine.setTimeSource (clock.source());
            engine.setTimerEnabled (false);
            const juce::ScopedLock sl (engine.engineLock);
            auto& v = engine.voices[0];
            v.midiDeviceID = deviceID;
            v.midiDeviceName = deviceName;
            // Channels count from 1 here, so channel 3 goes out as status 0x92 for note-on and
            // 0x82 for note-off.
            v.midiChannel = 3;
            v.division = 4; // 1/16: 125 ms at 120 BPM
            v.sequenceLength = 8;
            // The note-for-note test compares whole messages, so the pattern has to repeat
            // unchanged and the velocity has to stay at exactly 100.
            v.lock = 1.0f;
            v.mutation = 0.0f;
            v.humanize = 0.0f;
            v.velocity = 100;
            for (int i = 0; i < Voice::patternCapacity; ++i)
            {
                // Step i holds note 60 + i, so the eight steps in use play 60 to 67 and each note
                // tells which step it came from.
                v.sequence[(size_t) i] = 60 + i;
                v.gatePattern[(size_t) i] = true;
            }
        }

        /** Moves the clock by one step and ticks: one step is played. */
        void playSteps (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                // The tick comes before the advance, so the clock is left at the moment the next
                // step is due and a later call carries on without a gap. The 125 ms fit a 1/16 at
                // 120 BPM only (60000 / 120 / 4), so a test that changes the tempo cannot use
                // this.
                engine.hiResTimerCallback();
                clock.advance (125.0);
            }
        }

        // The order matters: the engine is built from `outputs` and given the clock's source, and
        // as the last member it is destroyed before both.
        ManualClock clock;
        MIDIOutputManager outputs;
        SequencerEngine engine;
    };
}

// Needs the Midi Through port and four VirMIDI ports on the machine. The check in main only looks
// for the sequencer device, so without these ports the test fails instead of being skipped.
TEST (AlsaSequencer, TheServiceListsMidiThroughAndTheVirMidiPorts)
{
    JuceMidiService service;
    for (auto names : { namesOf (service.getOutputDevices()), namesOf (service.getInputDevices()) })
    {
        EXPECT_TRUE (names.contains ("Midi Through Port-0")) << names.joinIntoString (", ");
        for (auto n : { "VirMIDI 0-0", "VirMIDI 0-1", "VirMIDI 0-2", "VirMIDI 0-3" })
            EXPECT_TRUE (names.contains (n)) << n << " in " << names.joinIntoString (", ");
    }
}

// Midi Through passes on whatever is written to it, so one port serves as both ends of the path.
TEST (AlsaSequencer, BytesOfAnOpenedOutputArriveAtASubscribedInput)
{
    JuceMidiService service;
    const auto outID = identifierOf (service.getOutputDevices(), "Midi Through Port-0");
    const auto inID = identifierOf (service.getInputDevices(), "Midi Through Port-0");
    ASSERT_TRUE (outID.isNotEmpty() && inID.isNotEmpty());

    Collector collector;
    auto input = service.openInput (inID, &collector);
    auto output = service.openOutput (outID);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    input->start();

    // Mixes three-byte channel messages with one-byte clock, Start and Stop messages. The
    // comparison below covers their order as well as their bytes.
    const std::vector<std::vector<juce::uint8>> sent { { 0x92, 64, 90 }, { 0x82, 64, 0 }, { 0xb0, 123, 0 }, { 0xf8 }, { 0xfa }, { 0xfc } };
    for (auto& bytes : sent)
        output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size()));

    EXPECT_EQ (collector.take (sent.size(), 3000), sent);
    input->stop();
}

TEST (AlsaSequencer, APortOfAnotherClientComesAndGoesWithinOneRefreshAndItsVoiceResumes)
{
    SeqClient synth ("Test Synth");
    ASSERT_TRUE (synth.isOpen());
    auto port = synth.createPort ("Test Synth In");
    ASSERT_GE (port, 0);

    JuceMidiService service;
    const auto id = identifierOf (service.getOutputDevices(), "Test Synth In");
    ASSERT_TRUE (id.isNotEmpty());
    // The identifier is the client number and the port number joined by a dash, so client 130 with
    // port 0 would be "130-0".
    EXPECT_EQ (id, juce::String (synth.clientId()) + "-" + juce::String (port));

    RealEngine rig (service, id, "Test Synth In");
    rig.engine.start();
    rig.playSteps (2);
    ASSERT_TRUE (synth.waitFor ([] (auto& r) { return countNoteOns (r) == 2; }, 3000));

    synth.deletePort (port);
    rig.outputs.refreshDeviceList();
    EXPECT_FALSE (rig.outputs.getDeviceNames().contains ("Test Synth In")) << "gone after one refresh";
    // The transport keeps running while the port is gone; these two steps have no receiver and
    // must not keep the voice from resuming later.
    rig.playSteps (2);

    port = synth.createPort ("Test Synth In");
    rig.outputs.refreshDeviceList();
    ASSERT_TRUE (rig.outputs.getDeviceNames().contains ("Test Synth In")) << "back after one refresh";
    // The voice is not routed again in this test, so it can resume only if the new port gets the
    // freed number and the stored identifier matches once more.
    ASSERT_EQ (identifierOf (service.getOutputDevices(), "Test Synth In"), id);

    // Without this the two earlier note-ons would still count, and the wait for three would be met
    // after a single new note.
    synth.clearReceived();
    rig.playSteps (3);
    EXPECT_TRUE (synth.waitFor ([] (auto& r) { return countNoteOns (r) == 3; }, 3000)) << "the voice plays into the new port";
    rig.engine.stop();
}

TEST (AlsaSequencer, AHeldPatternPlayedIntoPelmoraOutArrivesNoteForNote)
{
    JuceMidiService service;
    ASSERT_TRUE (service.openOwnPorts());
    EXPECT_EQ (service.getOutputDevices()[0].name, "Pelmora Out");
    EXPECT_EQ (service.getInputDevices()[0].name, "Pelmora Clock In");
    EXPECT_EQ (namesOf (service.getOutputDevices()).indexOf ("Pelmora Clock In"), -1) << "its own ports are not offered twice";

    SeqClient dump ("Test Dump");
    const auto port = dump.createPort ("dump");
    const auto own = dump.findPort ("Pelmora Out");
    ASSERT_TRUE (own.isValid());
    // A port delivers only to those subscribed at the time, so the subscription has to exist
    // before the engine starts or the first notes would be lost.
    ASSERT_TRUE (dump.subscribeFrom (port, own));

    RealEngine rig (service, MidiService::ownOutputIdentifier(), MidiService::ownOutputName());
    rig.engine.start();
    rig.playSteps (20);
    rig.engine.stop();

    // Note-on (channel 3, velocity 100) of each step after the note-off of the one
    // before it, around the pattern of eight, and the last note switched off at stop.
    ASSERT_TRUE (dump.waitFor ([] (auto& r) { return notesIn (r).size() >= 40; }, 5000));
    // The wait above ends at the 40th note message; this pause gives any surplus message time to
    // arrive, so that the exact count can catch it.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    const auto notes = notesIn (dump.received());
    ASSERT_EQ (notes.size(), 40u);

    // The test does not assume on which step the pattern starts but takes it from the first note.
    // If that is 67, step 0 gives 60 + 7 % 8 = 67 and step 1 gives 60 + 8 % 8 = 60.
    const int first = notes[0][1];
    std::vector<std::vector<juce::uint8>> expected;
    for (int k = 0; k < 20; ++k)
    {
        const auto note = (juce::uint8) (60 + (first - 60 + k) % 8);
        // Nothing sounds before the first step, so the 20 steps give 20 note-ons but only 19
        // note-offs here; the one sent at stop makes 40 messages.
        if (k > 0)
            expected.push_back ({ 0x82, (juce::uint8) (60 + (first - 60 + k - 1) % 8), 0 });
        expected.push_back ({ 0x92, note, 100 });
    }
    expected.push_back ({ 0x82, (juce::uint8) (60 + (first - 60 + 19) % 8), 0 });
    EXPECT_EQ (notes, expected);
}

TEST (AlsaSequencer, AClockSentIntoPelmoraClockInAt128BpmIsFollowedAt128)
{
    JuceMidiService service;
    ASSERT_TRUE (service.openOwnPorts());

    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    MIDIClockSync sync;
    engine.clockSync = &sync;
    engine.setClockSource (SequencerEngine::ClockSource::MidiClock);
    // These hooks carry Start, Stop and pulses from the sync to the engine. They are set before
    // the input starts, so the first message already finds them.
    sync.onStart = [&engine] { engine.start(); };
    sync.onStop = [&engine] { engine.stop(); };
    sync.onClock = [&engine] (int pulse) { engine.processClockPulse (pulse); };

    auto input = service.openInput (MidiService::ownInputIdentifier(), &sync);
    ASSERT_NE (input, nullptr);
    input->start();

    SeqClient daw ("Test DAW");
    const auto port = daw.createPort ("clock");
    ASSERT_TRUE (daw.connectTo (port, daw.findPort ("Pelmora Clock In")));

    // Start, then eight beats of pulses at 128 BPM, on the sequencer's own timer.
    const auto pulseMs = 60000.0 / (128.0 * 24.0);
    // A pulse lasts 60000 / 3072 = 19.53 ms. Start is due at 10 ms, ahead of the first pulse at 20
    // ms, and the last of the 192 pulses is due at about 3750 ms.
    std::vector<std::pair<double, juce::uint8>> script { { 10.0, 0xfa } };
    for (int i = 0; i < 8 * 24; ++i)
        script.push_back ({ 20.0 + i * pulseMs, 0xf8 });
    daw.schedule (port, script);

    // Ends at the last pulse, or after about 20 s if pulses are missing, well beyond the script's
    // length of under 4 s.
    for (int waited = 0; sync.pulseCount < 8 * 24 && waited < 20000; waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_EQ (sync.pulseCount.load(), 8 * 24);
    EXPECT_TRUE (engine.isPlaying) << "the Start started the transport";
    EXPECT_TRUE (engine.isClockAlive());
    {
        const juce::ScopedLock sl (engine.engineLock);
        EXPECT_NEAR (engine.getEffectiveTempo(), 128.0f, 1.0f);
    }

    // The input stops first, so the hooks are not replaced while messages still come in.
    input->stop();
    sync.onStart = nullptr;
    sync.onStop = nullptr;
    sync.onClock = nullptr;
    engine.stop();
}

TEST (AlsaSequencer, TheClockOutGivesTwentyFourPulsesPerBeatBetweenStartAndStop)
{
    JuceMidiService service;
    ASSERT_TRUE (service.openOwnPorts());

    SeqClient dump ("Test Drum Machine");
    const auto port = dump.createPort ("clock in");
    ASSERT_TRUE (dump.subscribeFrom (port, dump.findPort ("Pelmora Out")));

    RealEngine rig (service, {}, {}); // the voice plays nowhere; only the clock goes out
    {
        const juce::ScopedLock sl (rig.engine.engineLock);
        rig.engine.clockOutput.setDestinations ({ juce::MidiDeviceInfo (MidiService::ownOutputName(), MidiService::ownOutputIdentifier()) });
    }
    rig.engine.setTempo (132.0f);
    const auto start = rig.clock.now();
    rig.engine.start();
    rig.engine.hiResTimerCallback();

    // Woken at every due moment for three beats (pulses 0 to 71), as the engine's timer wakes.
    const auto end = start + (3.0 * 24.0 - 0.5) * 60000.0 / (132.0 * 24.0);
    // A pulse lasts about 18.94 ms at 132 BPM, so `end` lies 1354.2 ms after the start, halfway
    // between pulse 71 (1344.7 ms) and pulse 72 (1363.6 ms), and rounding cannot change the count.
    // Each tick has to move `nextDueMs` forward, or the loop would not end.
    while (rig.engine.nextDueMs.load() < end)
    {
        rig.clock.set (rig.engine.nextDueMs.load());
        rig.engine.hiResTimerCallback();
    }
    rig.engine.stop();

    // Stop is the last message sent, so once it is at the end of the list the pulses before it
    // have arrived too.
    ASSERT_TRUE (dump.waitFor ([] (auto& r) { return ! r.empty() && r.back().bytes == std::vector<juce::uint8> { 0xfc }; }, 5000));
    const auto received = dump.received();
    ASSERT_EQ (received.front().bytes, std::vector<juce::uint8> { 0xfa });
    size_t pulses = 0;
    for (auto& r : received)
        pulses += r.bytes == std::vector<juce::uint8> { 0xf8 } ? 1 : 0;
    EXPECT_EQ (pulses, 3u * 24u);
    // The exact total of 74 also catches a stray note from the unrouted voice or a repeated Start
    // or Stop.
    EXPECT_EQ (received.size(), pulses + 2) << "Start, the pulses, Stop and nothing else";
}
