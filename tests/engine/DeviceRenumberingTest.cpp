#include "support/EngineFixture.h"

namespace
{
    /** A voice and a clock-out target on "Synth", known to the system as client 128,
        the number the operating system hands to the next program once it is freed.
    */
    struct Renumbering : public EngineFixture
    {
        Renumbering()
        {
            service.removeOutput (synth); // the fixture's own, also named "Synth"
            service.addOutput ("Synth", "128-0");
            outputs->refreshDeviceList();
            route (0, "128-0");

            const juce::ScopedLock sl (engine->engineLock);
            auto& v = engine->voices[0];
            v.lock = 1.0f;
            v.gatePattern.fill (true);
            engine->clockOutput.setDestinations ({ juce::MidiDeviceInfo ("Synth", "128-0") });
        }

        void playFor (double ms) { runUntil (clock.now() + ms); }

        /** The poll of the window: a fresh list, then the voices follow it. */
        bool poll()
        {
            outputs->refreshDeviceList();
            return engine->followRenumberedDevices();
        }

        juce::String voiceDevice()
        {
            const juce::ScopedLock sl (engine->engineLock);
            return engine->voices[0].midiDeviceID + " " + engine->voices[0].midiDeviceName;
        }

        /** Channel of every note message and the status of every other one received. */
        juce::StringArray received (const juce::String& id)
        {
            juce::StringArray result;
            for (auto& sent : service.getSentMessages (id))
                result.addIfNotAlreadyThere (sent.message.getChannel() > 0 ? "channel " + juce::String (sent.message.getChannel())
                                                                              : juce::String::toHexString (sent.message.getRawData()[0]));
            return result;
        }
    };
}

TEST_F (Renumbering, ANumberTakenByAnotherDeviceGetsNothingAndTheDeviceIsFollowedToItsNewOne)
{
    engine->start();
    playFor (1000.0);
    ASSERT_FALSE (noteOnTimes ("128-0").empty());

    // The synth goes; another program starts and is given its number.
    service.removeOutput ("128-0");
    service.addOutput ("Other", "128-0");
    EXPECT_FALSE (poll());
    EXPECT_EQ (voiceDevice(), "128-0 Synth") << "the voice keeps its own device";
    EXPECT_FALSE (outputs->isDeviceOpen ("128-0")) << "the port opened for the synth is closed";

    // A second voice chooses the newcomer: its port is open under the same number.
    engine->addVoice();
    route (1, "128-0", 2);
    playFor (1000.0);
    EXPECT_EQ (received ("128-0"), juce::StringArray ({ "channel 2" }))
        << "only what was meant for it: none of the first voice's notes, no clock";

    // The synth comes back under a new number.
    service.addOutput ("Synth", "129-0");
    EXPECT_TRUE (poll());
    EXPECT_EQ (voiceDevice(), "129-0 Synth");
    const auto before = noteOnTimes ("129-0").size();
    playFor (1000.0);
    EXPECT_GT (noteOnTimes ("129-0").size(), before + 2);
    EXPECT_TRUE (received ("129-0").contains ("fa")) << "a Start, then the clock";
    EXPECT_TRUE (received ("129-0").contains ("f8"));
    EXPECT_EQ (received ("128-0"), juce::StringArray ({ "channel 2" }));

    const auto set = engine->toJSON();
    EXPECT_EQ (set["voices"][0]["midiDeviceID"].toString(), "129-0") << "the set keeps the new number";
    EXPECT_EQ (set["globalParameters"]["clockOutputs"][0]["midiDeviceID"].toString(), "129-0");
    engine->stop();
}

TEST_F (Renumbering, ASavedSetFindsItsDevicesByNameWhenTheNumbersHaveChanged)
{
    const auto saved = engine->toJSON();

    // Another day: the number is another program's, the synth has another.
    service.removeOutput ("128-0");
    service.addOutput ("Other", "128-0");
    service.addOutput ("Synth", "130-0");
    outputs->refreshDeviceList();

    engine->fromJSON (saved);
    engine->followRenumberedDevices();
    EXPECT_EQ (voiceDevice(), "130-0 Synth");

    engine->start();
    playFor (1500.0);
    EXPECT_FALSE (noteOnTimes ("130-0").empty());
    EXPECT_TRUE (received ("130-0").contains ("f8"));
    EXPECT_TRUE (service.getSentMessages ("128-0").empty());
    engine->stop();
}

TEST_F (Renumbering, AVoiceThatKeptNoNameIsFoundByItsNumberAsBefore)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->voices[0].midiDeviceName = {};
    }
    service.removeOutput ("128-0");
    service.addOutput ("Synth", "130-0");
    service.addOutput ("Renamed Synth", "128-0");
    EXPECT_FALSE (poll());

    engine->start();
    playFor (1000.0);
    EXPECT_FALSE (noteOnTimes ("128-0").empty());
    EXPECT_TRUE (noteOnTimes ("130-0").empty());
    engine->stop();
}
