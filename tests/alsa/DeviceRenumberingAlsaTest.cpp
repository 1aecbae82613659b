// A synth's client number handed to another program while the synth is away, on the
// real ALSA sequencer: the kernel gives a new client the lowest free number, so the
// test makes that happen with clients of its own (SeqClient).

#include "SeqClient.h"
#include "support/ManualClock.h"

#include "engine/SequencerEngine.h"
#include "midi/JuceMidiService.h"
#include "midi/MIDIOutputManager.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String synthPort ("Renumbered Synth In");

    size_t noteOnsIn (const std::vector<SeqClient::Received>& received)
    {
        size_t n = 0;
        for (auto& r : received)
            n += r.bytes.size() == 3 && (r.bytes[0] & 0xf0) == 0x90 && r.bytes[2] > 0 ? 1 : 0;
        return n;
    }

    juce::String identifierOf (const SeqClient& client, int port)
    {
        return juce::String (client.clientId()) + "-" + juce::String (port);
    }

    /** One voice at 1/16 with every gate on, stepped through the time seam. */
    struct Rig
    {
        explicit Rig (MidiService& service) : outputs (service), engine (outputs)
        {
            engine.setTimeSource (clock.source());
            engine.setTimerEnabled (false);
            const juce::ScopedLock sl (engine.engineLock);
            auto& v = engine.voices[0];
            v.division = 4; // 125 ms at 120 BPM
            v.lock = 1.0f;
            v.gatePattern.fill (true);
        }

        void route (const juce::String& id, const juce::String& name)
        {
            const juce::ScopedLock sl (engine.engineLock);
            engine.voices[0].midiDeviceID = id;
            engine.voices[0].midiDeviceName = name;
        }

        juce::MidiDeviceInfo voiceDevice()
        {
            const juce::ScopedLock sl (engine.engineLock);
            return { engine.voices[0].midiDeviceName, engine.voices[0].midiDeviceID };
        }

        /** The window's poll: a fresh list, then the voices follow it. */
        void poll()
        {
            outputs.refreshDeviceList();
            engine.followRenumberedDevices();
        }

        void playSteps (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                engine.hiResTimerCallback();
                clock.advance (125.0);
            }
        }

        ManualClock clock;
        MIDIOutputManager outputs;
        SequencerEngine engine;
    };
}

TEST (AlsaRenumbering, AVoiceSendsNothingToTheProgramThatTookItsSynthsNumberAndResumesOnTheSynth)
{
    JuceMidiService service;
    Rig rig (service);

    auto synth = std::make_unique<SeqClient> ("Renumbered Synth");
    ASSERT_TRUE (synth->isOpen());
    const auto port = synth->createPort (synthPort);
    const auto oldID = identifierOf (*synth, port);
    rig.poll();
    rig.route (oldID, synthPort);

    rig.engine.start();
    rig.playSteps (2);
    ASSERT_TRUE (synth->waitFor ([] (auto& r) { return noteOnsIn (r) == 2; }, 3000));

    // The synth quits; the next program to start is given its number and port.
    const auto oldClient = synth->clientId();
    synth = nullptr;
    SeqClient stranger ("Stranger");
    const auto strangerPort = stranger.createPort ("Stranger In");
    ASSERT_EQ (stranger.clientId(), oldClient) << "the kernel hands out the lowest free number";
    ASSERT_EQ (identifierOf (stranger, strangerPort), oldID);

    rig.poll();
    EXPECT_EQ (rig.voiceDevice().identifier, oldID) << "the voice keeps its own device";
    EXPECT_EQ (rig.voiceDevice().name, synthPort);
    EXPECT_TRUE (rig.outputs.findDevice (oldID, synthPort).identifier.isEmpty()) << "shown as missing";
    EXPECT_FALSE (stranger.findPort (synthPort).isValid()) << "no port named after the synth stays on our client";

    rig.playSteps (3);
    EXPECT_FALSE (stranger.waitFor ([] (auto& r) { return ! r.empty(); }, 300)) << "the newcomer gets nothing";

    // The synth starts again, under a new number.
    SeqClient again ("Renumbered Synth");
    const auto newPort = again.createPort (synthPort);
    const auto newID = identifierOf (again, newPort);
    ASSERT_NE (newID, oldID);

    rig.poll();
    EXPECT_EQ (rig.voiceDevice().identifier, newID);
    rig.playSteps (3);
    EXPECT_TRUE (again.waitFor ([] (auto& r) { return noteOnsIn (r) == 3; }, 3000)) << "the voice plays on the synth again";
    EXPECT_TRUE (stranger.received().empty());
    rig.engine.stop();
}
