/*
 * Exercises the clock source menu of the main component, from the choice of a MIDI input to the
 * engine's clock and the sync indicator. Inputs are added to and removed from the fixture's MIDI
 * service; a timer tick then makes the component notice the change and rebuild its menu. What must
 * survive a rebuild is the followed device, not its menu position or its number. The indicator is
 * tested twice, first as a drawing and then as a state driven by pulses under a hand-moved clock.
 */
#include "MainComponentFixture.h"

#include "ui/kit/Colors.h"

namespace
{
    struct ClockSource : public MainComponentFixture
    {
        // Flattens the menu to "id text" strings, so one comparison covers order, numbering and
        // names. Internal has id 1, present inputs count up from 2 in the service's order, a
        // missing input has 999 and Link has 1000.
        juce::StringArray items()
        {
            juce::StringArray result;
            auto& menu = main->clockSourceMenu;
            for (int i = 0; i < menu.getNumItems(); ++i)
                result.add (juce::String (menu.getItemId (i)) + " " + menu.getItemText (i));
            return result;
        }

        void choose (int id)
        {
            // Sent synchronously, so the change handler has finished when this returns and a test
            // can check its effects on the next line.
            main->clockSourceMenu.setSelectedId (id, juce::sendNotificationSync);
        }

        /** One timer tick, then the deferred handler of a rebuild. */
        void tick()
        {
            main->timerCallback();
            // The condition is never true, so this pumps messages for the full 30 ms and gives the
            // deferred handler its chance to run.
            pumpMessagesUntil ([] { return false; }, 30);
        }

        // Asks for three things at once: an open port, the expected identifier and an engine set
        // to the MIDI clock. A missing input fails on the first, although the engine still has the
        // MIDI clock as its source.
        bool follows (const juce::String& inputID)
        {
            return main->midiInput != nullptr && main->followedInputID == inputID
                && engine().clockSource == SequencerEngine::ClockSource::MidiClock;
        }

        // The internal clock also means that no port is held open and the sync offset controls are
        // hidden.
        void expectInternal()
        {
            EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 1);
            EXPECT_EQ (main->midiInput, nullptr);
            EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::Internal);
            EXPECT_FALSE (main->syncOffsetSlider.isVisible());
            EXPECT_FALSE (main->syncOffsetLabel.isVisible());
        }
    };
}

TEST_F (ClockSource, MenuListsTheInputsAndATickWithTheSameInputsTouchesNothing)
{
    const auto a = service.addInput ("A");
    const auto b = service.addInput ("B");
    build();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "2 MIDI: A", "3 MIDI: B", "1000 Link" }));
    expectInternal();

    choose (3);
    EXPECT_TRUE (follows (b));
    EXPECT_TRUE (main->syncOffsetSlider.isVisible());
    EXPECT_EQ (service.getOpenCount (b), 1);

    // The inputs have not changed, so this tick must leave the port alone. Closing and opening it
    // again would raise the open count to 2.
    tick();
    EXPECT_TRUE (follows (b));
    EXPECT_EQ (service.getOpenCount (b), 1) << "no rebuild, no re-open";
    juce::ignoreUnused (a);
}

TEST_F (ClockSource, AnInputPluggedInBeforeTheFollowedOneKeepsItFollowed)
{
    service.addInput ("A");
    const auto b = service.addInput ("B");
    build();
    choose (3);

    // Inserted at position 0, C pushes B from id 3 to id 4. A selection kept by id would now point
    // at A.
    service.addInput ("C", {}, 0);
    tick();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "2 MIDI: C", "3 MIDI: A", "4 MIDI: B", "1000 Link" }));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 4);
    EXPECT_TRUE (follows (b));
}

TEST_F (ClockSource, RemovingAnotherInputKeepsTheFollowedOneAndRemovingItFallsBack)
{
    const auto a = service.addInput ("A");
    const auto b = service.addInput ("B");
    build();
    choose (3);

    service.removeInput (a);
    tick();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "2 MIDI: B", "1000 Link" }));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 2);
    EXPECT_TRUE (follows (b));

    // Gone, it stays chosen and is waited for; back, it is followed again.
    service.removeInput (b);
    tick();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "999 MIDI: B (missing)", "1000 Link" }));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), MainComponent::missingInputItemId);
    EXPECT_EQ (main->midiInput, nullptr) << "no port outlives its device";
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::MidiClock);

    // The same identifier and name come back, so the device is recognised on the next tick.
    service.addInput ("B", b);
    tick();
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 2);
    EXPECT_TRUE (follows (b));
    // One opening came from the choice and one from the return; the removal of A in between caused
    // none.
    EXPECT_EQ (service.getOpenCount (b), 2);

    choose (1);
    tick();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "2 MIDI: B", "1000 Link" }));
    expectInternal();
}

// A number alone does not identify a device, since the sequencer may hand it to another one. The
// name has to match as well, and it is the name that finds the device under its new number.
TEST_F (ClockSource, AnInputWhoseNumberAnotherDeviceTookIsMissingUntilItIsBackUnderANewOne)
{
    const auto daw = service.addInput ("DAW", "20-0");
    build();
    choose (2);
    ASSERT_TRUE (follows (daw));

    service.removeInput (daw);
    service.addInput ("Other", "20-0");
    tick();
    EXPECT_EQ (items(), juce::StringArray ({ "1 Internal", "2 MIDI: Other", "999 MIDI: DAW (missing)", "1000 Link" }));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), MainComponent::missingInputItemId);
    EXPECT_EQ (main->midiInput, nullptr);
    EXPECT_EQ (service.getOpenCount ("20-0"), 0) << "the newcomer is not listened to";

    // "Other" is listed first with id 2, so the returning DAW gets id 3.
    service.addInput ("DAW", "21-0");
    tick();
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 3);
    EXPECT_TRUE (follows ("21-0"));
    EXPECT_EQ (main->followedInputName, "DAW");
}

TEST_F (ClockSource, TheSetKeepsTheInputAndALoadFollowsItPresentRenumberedOrAbsent)
{
    service.addInput ("A", "20-0");
    const auto daw = service.addInput ("DAW", "21-0");
    build();
    choose (3);
    // Taken while the DAW is followed, so the set carries both its number and its name. The same
    // set is applied three times below, against a different list of inputs each time.
    const auto set = engine().toJSON();
    const auto input = set["globalParameters"]["clockInput"];
    EXPECT_EQ (input["midiDeviceID"].toString(), daw);
    EXPECT_EQ (input["midiDeviceName"].toString(), "DAW");

    // Present: followed at once.
    choose (1);
    // The menu was put back to Internal first, so the following seen here comes from loading the
    // set.
    main->session.applySet (set);
    EXPECT_TRUE (follows (daw));
    EXPECT_EQ (main->clockSourceMenu.getSelectedId(), 3);

    // Under another number: found by its name.
    choose (1);
    service.removeInput (daw);
    service.addInput ("DAW", "22-0");
    tick();
    // The set still says 21-0, which no input has now; the name leads to 22-0.
    main->session.applySet (set);
    EXPECT_TRUE (follows ("22-0"));

    // Absent, its number another device's: chosen all the same, shown missing and
    // waited for, then followed.
    choose (1);
    service.removeInput ("22-0");
    service.addInput ("Other", daw);
    tick();
    // Now 21-0 exists again but belongs to "Other". Matching by number alone would open the wrong
    // device.
    main->session.applySet (set);
    EXPECT_EQ (main->midiInput, nullptr);
    EXPECT_EQ (service.getOpenCount (daw), 0) << "the device that took its number is not opened";
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::MidiClock);
    EXPECT_EQ (main->clockSourceMenu.getText(), "MIDI: DAW (missing)");
    EXPECT_EQ (engine().toJSON()["globalParameters"]["clockInput"]["midiDeviceName"].toString(), "DAW")
        << "saved again while missing, it is still the set's";

    service.addInput ("DAW", "23-0");
    tick();
    EXPECT_TRUE (follows ("23-0"));
}

TEST_F (ClockSource, AnOlderSetNamingAMidiClockWithoutItsInputLeavesTheMenuAsItIs)
{
    const auto a = service.addInput ("A");
    build();
    choose (2);
    auto set = engine().toJSON();
    // The nested value shares its object with the set, so removing the property here changes the
    // set itself.
    set["globalParameters"].getDynamicObject()->removeProperty ("clockInput");

    choose (1);
    main->session.applySet (set);
    expectInternal();
    juce::ignoreUnused (a);
}

TEST_F (ClockSource, AFailedOpenReportsAndReturnsToTheInternalClock)
{
    const auto a = service.addInput ("A");
    const auto b = service.addInput ("B");
    build();
    choose (2);
    ASSERT_TRUE (follows (a));

    // The failure is armed for B alone. Since A is being followed, the test also shows that a
    // failed switch does not fall back to the previous input: its port is gone too.
    service.setOpenFails (b, true);
    choose (3);
    ASSERT_FALSE (boxes.empty());
    EXPECT_EQ (boxes.back().title, "MIDI Input Error");
    EXPECT_EQ (boxes.back().text, "Failed to open MIDI input device: B");
    EXPECT_EQ (boxes.back().icon, juce::MessageBoxIconType::WarningIcon);
    expectInternal();
}

TEST_F (ClockSource, ChoosingInternalResetsTheFollower)
{
    const auto a = service.addInput ("A");
    build();
    choose (2);
    // The follower's state is set by hand, as if a clock at 133 BPM had been received and then
    // lost, so the reset can be seen without sending pulses.
    main->midiClockSync.receivingClock = true;
    main->midiClockSync.bpm = 133.0;
    engine().clockLost = true;

    choose (1);
    expectInternal();
    EXPECT_FALSE (main->midiClockSync.receivingClock);
    EXPECT_EQ (main->midiClockSync.bpm.load(), 120.0);
    EXPECT_FALSE (engine().clockLost);
    EXPECT_EQ (main->lastShownTempo, -1);
    juce::ignoreUnused (a);
}

//==============================================================================
namespace
{
    // Paints the indicator outside any window. The image covers the component's bounds at 90 by
    // 20, so the pixel coordinates in the test are the component's own, and what is not painted
    // stays transparent.
    juce::Image paintIndicator (int state, bool flash)
    {
        MainComponent::SyncIndicator indicator;
        indicator.setBounds (0, 0, 90, 20);
        indicator.state = state;
        indicator.flash = flash;
        return indicator.createComponentSnapshot (indicator.getLocalBounds(), false);
    }
}

TEST (SyncIndicator, SyncedBlinkingAndLostDrawings)
{
    const auto green = TarnwickDesign::Colors::success;

    auto bright = paintIndicator (MainComponent::SyncIndicator::synced, true);
    EXPECT_EQ (bright.getPixelAt (10, 10).getARGB(), green.getARGB());

    auto dim = paintIndicator (MainComponent::SyncIndicator::synced, false);
    // 0x4c is 76 of 255, about 30 percent opacity: the dot fades between blinks but does not
    // vanish.
    EXPECT_EQ (dim.getPixelAt (10, 10).getAlpha(), 0x4c);

    // Counts painted pixels to the right of the dot. A low threshold is used instead of exact
    // pixels, because the glyph shapes depend on the font.
    int textPixels = 0;
    for (int x = 20; x < 90; ++x)
        for (int y = 0; y < 20; ++y)
            textPixels += dim.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (textPixels, 20) << "SYNC in full green";

    auto lost = paintIndicator (MainComponent::SyncIndicator::lost, false);
    EXPECT_EQ (lost.getPixelAt (7, 14).getARGB(), TarnwickDesign::Colors::error.getARGB()) << "triangle";
    EXPECT_EQ (lost.getPixelAt (10, 8).getARGB(), 0xff1a1a1au) << "exclamation mark";
    EXPECT_EQ (lost.getPixelAt (10, 2).getAlpha(), 0) << "above the triangle";

    auto waiting = paintIndicator (MainComponent::SyncIndicator::waiting, true);
    EXPECT_EQ (waiting.getPixelAt (10, 10).getAlpha(), 0) << "a hollow dot";
    EXPECT_GT (waiting.getPixelAt (5, 10).getAlpha(), 0);
    EXPECT_EQ (waiting.getPixelAt (10, 2).getAlpha(), 0);

    // Samples each third pixel in both directions, 30 * 7 = 210 points for each state.
    for (int state : { 0, 5 }) // off, and a value that is no state
    {
        auto blank = paintIndicator (state, true);
        for (int x = 0; x < 90; x += 3)
            for (int y = 0; y < 20; y += 3)
                ASSERT_EQ (blank.getPixelAt (x, y).getAlpha(), 0) << state;
    }
}

//==============================================================================
TEST_F (ClockSource, TheIndicatorWaitsForAChosenClockAndShowsItLostAndBackAgain)
{
    const auto daw = service.addInput ("DAW");
    build();

    // The engine and the clock follower read the same variable, so time passes for both when the
    // test moves it and no real waiting is needed. With its timer disabled, the engine advances
    // through the ticks lambda.
    double now = 50000.0;
    engine().setTimeSource ([&now] { return now; });
    engine().setTimerEnabled (false);
    main->midiClockSync.setTimeSource ([&now] { return now; });

    // Sends MIDI clock messages 20 ms apart. At 24 pulses to a quarter note that is 480 ms a beat,
    // or 125 BPM. Waiting for delivery before the next step keeps a pulse from being handled at a
    // later pulse's time.
    const auto pulses = [&] (int n)
    {
        const juce::uint8 pulse = 0xf8;
        for (int i = 0; i < n; ++i)
        {
            now += 20.0;
            service.pushMessage (daw, juce::MidiMessage (&pulse, 1));
            service.waitUntilDelivered (daw);
        }
    };
    const auto ticks = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
            engine().hiResTimerCallback();
    };
    const auto indicator = [&]
    {
        main->timerCallback();
        return main->syncIndicator.state;
    };

    choose (2);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::waiting);
    main->playButton.triggerClick();
    // triggerClick posts the click instead of running it, so the message loop has to turn before
    // playback starts.
    pumpMessagesUntil ([] { return false; }, 10);
    // Longer than the 2.1 seconds that count as a loss further down. A clock that has not sent a
    // pulse yet is waited for, however, and not given up.
    now += 3000.0;
    ticks (200);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::waiting) << "no fallback before the first pulse";
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::MidiClock);

    pulses (30);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::synced);

    // Moves the time past the last pulse without sending one; the engine notices the silence
    // during the ticks that follow.
    now += 2100.0;
    ticks (100);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::lost);
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::Internal);
    EXPECT_TRUE (engine().isPlaying) << "the fallback plays on";

    // The input stays open during the fallback, which is how a single pulse can bring the MIDI
    // clock back.
    pulses (1);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::synced) << "the clock is followed again";
    EXPECT_EQ (engine().clockSource.load(), SequencerEngine::ClockSource::MidiClock);
    EXPECT_TRUE (follows (daw)) << "without choosing it again";

    // Lost again, then a Start brings it back too.
    now += 2100.0;
    ticks (100);
    ASSERT_EQ (indicator(), MainComponent::SyncIndicator::lost);
    const juce::uint8 start = 0xfa;
    service.pushMessage (daw, juce::MidiMessage (&start, 1));
    service.waitUntilDelivered (daw);
    // A Start returns the engine to the MIDI clock but carries no tempo, so the indicator waits
    // until pulses arrive.
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::waiting) << "followed, its pulses awaited";
    pulses (2);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::synced);

    choose (1);
    EXPECT_EQ (indicator(), MainComponent::SyncIndicator::off);
    engine().stop();
}
