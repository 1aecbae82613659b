// Editing a voice while the engine plays it.

#include "VoiceEditorFixture.h"

#include "ui/kit/ComponentProbe.h"
#include "ui/voices/VoiceRowComponent.h"

#include <gtest/gtest.h>

namespace
{
// A second output beside the fixture's synth lets a test move a sounding voice from one device or
// channel to another and then count, for each of them, which notes were switched on and off.
class VoiceRowPlayingTest : public VoiceEditorFixture
{
protected:
    VoiceRowPlayingTest()
    {
        keys = service.addOutput ("Keys", "keys");
        // The added output reaches the row's menu through this list, so it is refreshed before a
        // row is built.
        outputs->refreshDeviceList();
        seed (7);
    }

    std::unique_ptr<VoiceRowComponent> makeRow()
    {
        auto r = std::make_unique<VoiceRowComponent> (0, &engine->voices[0], *outputs, engine->engineLock);
        r->setBounds (0, 0, 1648, 150);
        return r;
    }

    /** Runs the engine until voice 0 sounds a note, and returns it. */
    int playUntilSounding()
    {
        // Steps of 1 ms, at most 2000 of them, stop close to the note's start, so it is still
        // sounding when the caller edits the routing. A negative playingNote means silence. A note
        // that already sounds is returned after the first step.
        for (int i = 0; i < 2000; ++i)
        {
            runUntil (clock.now() + 1.0);
            if (auto note = field (0, &Voice::playingNote); note >= 0)
                return note;
        }

        // ADD_FAILURE records the failure without ending the test, so the caller goes on with -1.
        ADD_FAILURE() << "voice 0 never sounded";
        return -1;
    }

    /** Note-ons minus note-offs of one note on one device and channel, so far. */
    int balanceOf (const juce::String& device, int channel, int note) const
    {
        const auto all = NoteLedger::balance (service, { synth, keys });
        const auto it = all.find ({ device, channel, note });
        // A note the ledger has no entry for counts as 0, the same as one switched on and off
        // equally often.
        return it == all.end() ? 0 : it->second;
    }

    juce::String keys;
};
} // namespace

TEST_F (VoiceRowPlayingTest, ChangingTheChannelSwitchesTheNoteOffWhereItWasSent)
{
    auto row = makeRow();
    engine->start();

    const auto note = playUntilSounding();
    // Asserted, because the balance of 0 expected below would prove nothing had the note never
    // been on.
    ASSERT_EQ (balanceOf (synth, 1, note), 1);

    row->channelMenu.setSelectedId (5, juce::sendNotificationSync);
    // The synchronous notification has run the menu's handler by now and the clock has not moved,
    // so the note-off came from the edit itself and not from a later engine step.
    EXPECT_EQ (balanceOf (synth, 1, note), 0) << "the note was left sounding on channel 1";
    EXPECT_EQ (field (0, &Voice::midiChannel), 5);

    runUntil (clock.now() + 2000.0);
    EXPECT_FALSE (NoteLedger::noteOns (service, synth).empty());
    engine->stop();

    EXPECT_TRUE (hanging ({ synth, keys }).empty());
    // The engine's next step sent no note-off for a note channel 5 never had.
    const auto offs = NoteLedger::noteOffs (service, synth);
    const auto ons = NoteLedger::noteOns (service, synth);
    // The edit has already ended the first note, so a second note-off for it would leave one more
    // off than ons.
    EXPECT_EQ (offs.size(), ons.size());
}

TEST_F (VoiceRowPlayingTest, ChangingTheDeviceSwitchesTheNoteOffWhereItWasSent)
{
    auto row = makeRow();
    engine->start();

    const auto note = playUntilSounding();
    ASSERT_EQ (balanceOf (synth, 1, note), 1);

    row->deviceMenu.setSelectedId (3, juce::sendNotificationSync); // "Keys"
    EXPECT_EQ (balanceOf (synth, 1, note), 0) << "the note was left sounding on Synth";
    EXPECT_EQ (field (0, &Voice::midiDeviceID), keys);
    // Besides sending the note-off, the edit clears the voice's note, which leaves the engine
    // nothing to end on the new device.
    EXPECT_EQ (field (0, &Voice::playingNote), -1);

    runUntil (clock.now() + 2000.0);
    EXPECT_FALSE (NoteLedger::noteOns (service, keys).empty());

    // To "No Device" while Keys sounds: switched off on Keys, and nothing more is sent.
    playUntilSounding();
    row->deviceMenu.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (hanging ({ synth, keys }).empty());
    // Counted after the note-off, so one more message of any kind in the next 1000 ms would show.
    const auto sentToKeys = service.getSentMessages (keys).size();
    runUntil (clock.now() + 1000.0);
    EXPECT_EQ (service.getSentMessages (keys).size(), sentToKeys);

    engine->stop();
    EXPECT_TRUE (hanging ({ synth, keys }).empty());
    EXPECT_EQ (NoteLedger::noteOffs (service, keys).size(), NoteLedger::noteOns (service, keys).size());
}

TEST_F (VoiceRowPlayingTest, ADeviceUnpluggedForFiveSecondsIsPlayedAgainWhenBackAndSavedMeanwhile)
{
    auto row = makeRow();
    engine->start();
    playUntilSounding();

    // The main component's refresh, every two seconds.
    auto refresh = [&]
    {
        // The shared list comes first because the row compares its menu with it. Pumping then
        // delivers any notification the refresh has posted.
        outputs->refreshDeviceList();
        row->refreshDeviceList();
        pumpMessages();
    };

    service.removeOutput (synth);
    refresh();
    EXPECT_TRUE (hanging ({ synth, keys }).empty()) << "its sounding note was ended";
    const auto sentBefore = service.getSentMessages (synth).size();

    // Refreshes fall at 0, 2000 and 4000 ms after this moment, and the device returns at 5000 ms,
    // between two refreshes.
    const auto unpluggedAt = clock.now();
    runUntil (unpluggedAt + 2000.0);
    refresh();
    // Saved during the absence: the device's identifier and name must be in the set although it is
    // not listed.
    const auto saved = engine->toJSON();
    runUntil (unpluggedAt + 4000.0);
    refresh();
    runUntil (unpluggedAt + 5000.0);
    EXPECT_EQ (service.getSentMessages (synth).size(), sentBefore) << "nothing is sent to an absent device";
    EXPECT_EQ (row->deviceMenu.getText(), "Synth (missing)");

    auto* savedVoice = saved["voices"][0].getDynamicObject();
    ASSERT_NE (savedVoice, nullptr);
    EXPECT_EQ (savedVoice->getProperty ("midiDeviceID").toString(), synth);
    EXPECT_EQ (savedVoice->getProperty ("midiDeviceName").toString(), "Synth");

    service.addOutput ("Synth", synth);
    refresh();
    runUntil (clock.now() + 1000.0);
    const auto after = service.getSentMessages (synth);
    // Asserted, since back() below needs at least one message. The time check then shows that the
    // last one was sent after the return.
    ASSERT_GT (after.size(), sentBefore) << "plays on it again by itself";
    EXPECT_GE (after.back().timeMs, unpluggedAt + 5000.0);

    engine->stop();
    EXPECT_TRUE (hanging ({ synth, keys }).empty());
}

TEST_F (VoiceRowPlayingTest, ReselectingTheSameRoutingLeavesTheNoteAlone)
{
    auto row = makeRow();
    engine->start();
    playUntilSounding();

    // The clock stands still between the two choices, so the voice is back on channel 1 before its
    // next note.
    row->channelMenu.setSelectedId (2, juce::sendNotificationSync);
    row->channelMenu.setSelectedId (1, juce::sendNotificationSync);
    const auto sounding = playUntilSounding();

    row->refreshDeviceList(); // the handler runs again with "Synth"
    pumpMessages();
    // The same note with a balance of 1 was neither ended nor started again, as it would be if the
    // handler acted on an unchanged device.
    EXPECT_EQ (field (0, &Voice::playingNote), sounding);
    EXPECT_EQ (balanceOf (synth, 1, sounding), 1);
    engine->stop();
}

// The editor writes while the engine plays on its own timer thread, as in the
// application. Build with -DPELMORA_SANITIZE=thread to check it for data races.
TEST_F (VoiceRowPlayingTest, EditingWhileTheTimerThreadPlaysLeavesNoNoteHanging)
{
    {
        const juce::ScopedLock sl (engine->engineLock);
        engine->voices[0].division = 5; // 1/32: a step every 62.5 ms at 120 BPM
    }
    engine->addVoice();
    routeListed (1, keys, 3);
    auto row = makeRow(); // after the add, which may move the voices
    playOnRealTimer();

    auto press = [] (TarnwickDesign::ScaleControl& tile, float y)
    { tile.mouseDown (probe::mouseAt (tile, 30.0f, y, probe::leftButton, { 30.0f, y })); };

    // Real time, not the test clock, limits the loop, because the engine now runs on its own
    // timer.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 600.0;
    for (int i = 0; juce::Time::getMillisecondCounterHiRes() < until; ++i)
    {
        row->divisionMenu.setSelectedId (4 + i % 3, juce::sendNotificationSync);
        row->scaleMenu.setSelectedId (1 + i % 16, juce::sendNotificationSync);
        row->rootMenu.setSelectedId (1 + i % 12, juce::sendNotificationSync);
        row->lengthSlider.setValue (4 + i % 29, juce::sendNotificationSync);
        row->octMinSlider.setValue (i % 9, juce::sendNotificationSync);
        // The maximum often lands below the minimum, so the sliders also push each other during
        // play: i = 2 sets the minimum to 2 and then the maximum to 1.
        row->octMaxSlider.setValue ((i * 5) % 9, juce::sendNotificationSync);
        press (row->lockControl, (float) (i % 60));
        press (row->velocityControl, (float) ((i * 7) % 60));
        press (row->humanizeControl, (float) ((i * 3) % 60));
        // True for one pass in 50 and false again on the next, so the voice is seldom silenced.
        row->muteButton.setToggleState (i % 50 == 0, juce::sendNotification);
        row->soloButton.setToggleState (i % 70 == 0, juce::sendNotification);

        // Routing changes come less often than the edits, so notes sound when they come.
        if (i % 16 == 0)
        {
            // Three channels against two devices give six routings, one after another: i = 16
            // takes channel 2 on item 3, i = 32 channel 3 on item 2, and i = 96 starts over.
            const auto combination = i / 16;
            row->channelMenu.setSelectedId (1 + combination % 3, juce::sendNotificationSync);
            row->deviceMenu.setSelectedId (2 + combination % 2, juce::sendNotificationSync);
        }
        if (i % 10 == 0)
        {
            row->refreshDeviceList();
            pumpMessages();
        }
        juce::Thread::sleep (1);
    }

    engine->stop();
    EXPECT_TRUE (hanging ({ synth, keys }).empty());
}
