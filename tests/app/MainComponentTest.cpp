/*
 * Checks the main window's layout to the pixel, and its transport from the click or MIDI message
 * through to the engine, the button texts and the pattern views. Both suites are the same fixture
 * under two names. A test adds its outputs to the virtual service first, since build() creates the
 * window that looks for them, and reaches the engine only afterwards, since the window owns it.
 * Changes made by a synchronous notification can be checked at once, while those posted from the
 * MIDI side need the message loop pumped first.
 */
#include "MainComponentFixture.h"

#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"
#include "update/UpdateFixtures.h"

namespace
{
    using MainLayout = MainComponentFixture;
    using MainTransport = MainComponentFixture;

    // Short form for expected bounds: x and y within the parent, then width and height.
    juce::Rectangle<int> r (int x, int y, int w, int h) { return { x, y, w, h }; }
}

TEST_F (MainLayout, StartsAt1700By700WithTheHintInTheWindowAndNoBoxWhenNoOutputExists)
{
    build();
    EXPECT_EQ (main->getWidth(), 1700);
    EXPECT_EQ (main->getHeight(), 700);
    EXPECT_TRUE (boxes.empty());
    EXPECT_TRUE (main->outputHint.isVisible());
    // The hint fills the bottom 96 of 700, so it starts at 604.
    EXPECT_EQ (main->outputHint.getBounds(), r (0, 604, 1700, 96));
    // The wording depends on the machine the test runs on, so the expected text is asked for and
    // not written out.
    EXPECT_EQ (main->outputHint.getText(), OutputHint::textFor (OutputHint::causeHere()));
    EXPECT_TRUE (main->isTimerRunning());
    EXPECT_FALSE (engine().isPlaying);
}

TEST_F (MainLayout, NoHintWhenAnOutputExists)
{
    service.addOutput ("Synth");
    build();
    EXPECT_TRUE (boxes.empty());
    EXPECT_FALSE (main->outputHint.isVisible());
    // Without the hint the list gains its 96: 536 + 96 = 632, down to the bottom edge at 700.
    EXPECT_EQ (main->voiceList.getBounds(), r (0, 68, 1700, 632));
}

TEST_F (MainLayout, PositionsAtFullWidth)
{
    build();
    main->setSize (1700, 700);

    // One line: the places of the original layout, the tempo slider widened into the room that was left empty.
    EXPECT_EQ (main->playButton.getBounds(), r (1316, 14, 70, 28));
    // The buttons are placed from the right edge: Load ends at 1630 + 54 = 1684, 16 short of 1700.
    // The groups from the clock label on run from the left, and the tempo slider ends at 776 + 320
    // = 1096, clear of Play at 1316.
    EXPECT_EQ (main->stopButton.getBounds(), r (1394, 14, 70, 28));
    EXPECT_EQ (main->recButton.getBounds(), r (1472, 14, 56, 28));
    EXPECT_EQ (main->saveButton.getBounds(), r (1552, 14, 70, 28));
    EXPECT_EQ (main->loadButton.getBounds(), r (1630, 14, 54, 28));
    EXPECT_EQ (main->clockLabel.getBounds(), r (290, 8, 50, 20));
    EXPECT_EQ (main->clockSourceMenu.getBounds(), r (344, 8, 140, 34));
    EXPECT_EQ (main->syncIndicator.getBounds(), r (492, 8, 90, 20));
    EXPECT_EQ (main->tempoLabel.getBounds(), r (590, 8, 90, 20));
    EXPECT_EQ (main->tempoDisplay.getBounds(), r (688, 8, 80, 34));
    EXPECT_EQ (main->tempoSlider.getBounds(), r (776, 8, 320, 34));
    EXPECT_EQ (main->getHeaderHeight(), 60);
    EXPECT_EQ (main->voiceList.getBounds(), r (0, 68, 1700, 536)) << "above the hint: no output here";
    EXPECT_TRUE (main->versionBanner.getBounds().isEmpty());
}

TEST_F (MainLayout, TheMinimumWidthWrapsTheTempoGroupToASecondLine)
{
    build();
    main->setSize (1200, 700);

    // The window is 500 narrower, so Play moves from 1316 to 816. On one line the tempo slider
    // would still end at 1096 and run into the buttons, so its group starts again at x 290, 48
    // lower. The header grows by the same 48, from 60 to 108, and the list starts 8 below it.
    EXPECT_EQ (main->playButton.getBounds(), r (816, 14, 70, 28));
    EXPECT_EQ (main->clockSourceMenu.getBounds(), r (344, 8, 140, 34));
    EXPECT_EQ (main->tempoLabel.getBounds(), r (290, 56, 90, 20));
    EXPECT_EQ (main->tempoDisplay.getBounds(), r (388, 56, 80, 34));
    EXPECT_EQ (main->tempoSlider.getBounds(), r (476, 56, 320, 34));
    EXPECT_EQ (main->getHeaderHeight(), 108);
    EXPECT_EQ (main->voiceList.getBounds(), r (0, 116, 1200, 488));
}

TEST_F (MainLayout, AnUpdateStatusChangeShowsTheBannerAndMovesEverythingDown)
{
    TrustedServer server;
    server.setReply (200, manifestJson ("1.1.0", "0.9", "https://pelmora.example/download"));
    server.holdReplies(); // the answer comes only once the window is 900 high
    build (server.getBaseAddress());
    main->setSize (1700, 900);
    server.releaseHeld();

    ASSERT_TRUE (pumpMessagesUntil ([this] { return main->versionChecker.getStatus() == VersionChecker::updateAvailable; }));
    // 736 is the usual 700 plus the banner's 36, whatever the height was before: 900 does not
    // become 936. The places below are those of the full-width layout moved down by 36, such as
    // Play from 14 to 50.
    EXPECT_EQ (main->getHeight(), 736);
    EXPECT_EQ (main->versionBanner.getBounds(), r (0, 0, 1700, 36));
    EXPECT_TRUE (main->versionBanner.isVisible());
    EXPECT_EQ (main->playButton.getBounds(), r (1316, 50, 70, 28));
    EXPECT_EQ (main->clockSourceMenu.getBounds(), r (344, 44, 140, 34));
    EXPECT_EQ (main->voiceList.getBounds(), r (0, 104, 1700, 536));
    EXPECT_EQ (main->outputHint.getBounds(), r (0, 640, 1700, 96));
}

TEST_F (MainTransport, PlayPauseAndStopTexts)
{
    service.addOutput ("Synth");
    build();
    engine().setTimerEnabled (false);

    EXPECT_EQ (main->playButton.getButtonText(), "Play");
    // Stop on an engine that is already stopped must change nothing.
    click (main->stopButton);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");
    EXPECT_FALSE (engine().isPlaying);

    click (main->playButton);
    EXPECT_TRUE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");

    click (main->playButton);
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");

    click (main->playButton);
    click (main->stopButton);
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");
}

TEST_F (MainTransport, TempoSliderSetsTheEngineAndTheDisplayAtOnce)
{
    build();
    main->tempoSlider.setValue (133.0, juce::sendNotificationSync);
    {
        // The tempo is a plain field shared with other threads, so it is read under the engine's
        // lock.
        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().tempo, 133.0f);
    }
    EXPECT_EQ (main->tempoDisplay.getValueText(), "133");

    // An offset of -80 arrives clamped to -50, and -7.4 arrives as the whole millisecond -7.
    main->syncOffsetSlider.setValue (-80.0, juce::sendNotificationSync);
    EXPECT_EQ (engine().syncOffsetMs.load(), -50.0f);
    main->syncOffsetSlider.setValue (-7.4, juce::sendNotificationSync);
    EXPECT_EQ (engine().syncOffsetMs.load(), -7.0f);
}

TEST_F (MainTransport, DisplayHysteresisAndTheSliderOnAMidiClock)
{
    build();

    // Pretend a clock is being followed: alive, with a measured tempo.
    engine().setClockSource (SequencerEngine::ClockSource::MidiClock);
    main->midiClockSync.receivingClock = true;
    // Renews the time of the last clock with each tempo, so the clock still counts as alive when
    // the poll runs.
    auto measured = [this] (double bpm)
    {
        main->midiClockSync.bpm = bpm;
        main->midiClockSync.lastClockTimeMs = juce::Time::getMillisecondCounterHiRes();
        main->timerCallback();
        return main->tempoDisplay.getValueText();
    };

    main->lastShownTempo = -1;
    EXPECT_EQ (measured (120.5), "121") << "right after a change of source, 120.5 shows as 121";
    // -1 means no tempo has been shown yet, so the next one is simply rounded. After that the
    // display holds on to its number: with 120 showing, 120.5 is not enough to move it, though it
    // gave 121 above, and 120.7 is.
    main->lastShownTempo = -1;
    EXPECT_EQ (measured (120.0), "120");
    EXPECT_EQ (measured (120.3), "120");
    EXPECT_EQ (measured (120.5), "120");
    EXPECT_EQ (measured (120.3), "120");
    EXPECT_EQ (measured (120.7), "121");

    EXPECT_FALSE (main->tempoSlider.isEnabled());
    EXPECT_NEAR (main->tempoSlider.getAlpha(), 0.5f, 0.01f);
    // The display has reached 121 by now, so 120 here shows that the slider kept its own value.
    EXPECT_EQ (main->tempoSlider.getValue(), 120.0) << "the slider does not follow the clock";
    EXPECT_EQ (main->syncIndicator.state, MainComponent::SyncIndicator::synced);

    engine().setClockSource (SequencerEngine::ClockSource::Internal);
    main->timerCallback();
    EXPECT_TRUE (main->tempoSlider.isEnabled());
    EXPECT_FLOAT_EQ (main->tempoSlider.getAlpha(), 1.0f);
}

TEST_F (MainTransport, ExternalStartWhilePlayingRestartsTheStepsAndUpdatesTheButtonLater)
{
    build();
    engine().setTimerEnabled (false);
    // Started on the engine directly, past the button, which is why the button still reads "Play"
    // further down.
    engine().start();
    {
        const juce::ScopedLock sl (engine().engineLock);
        // Any step but 0 would do: the restart has to be visible as a change. With the engine's
        // timer off, nothing else moves the step in between.
        engine().voices[0].currentStep = 7;
    }

    main->midiClockSync.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiStart());
    EXPECT_TRUE (engine().isPlaying);
    EXPECT_EQ (engine().voices[0].currentStep, 0);
    EXPECT_EQ (main->playButton.getButtonText(), "Play") << "posted, not set from the MIDI thread";
    pumpMessagesUntil ([this] { return main->playButton.getButtonText() == "Pause"; }, 500);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");

    main->midiClockSync.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiStop());
    EXPECT_FALSE (engine().isPlaying);
    pumpMessagesUntil ([this] { return main->playButton.getButtonText() == "Play"; }, 500);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");
}

TEST_F (MainTransport, HeaderShowsTheIconAndTitle)
{
    build();
    auto image = main->createComponentSnapshot ({ 0, 0, 400, 68 }, false);
    EXPECT_EQ (image.getPixelAt (30, 30).getARGB(), TarnwickDesign::Colors::success.getARGB()) << "head";
    EXPECT_EQ (image.getPixelAt (26, 27).getARGB(), 0xff1a1a1au) << "left eye";
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff1a1a1au) << "background";

    // Counts pixels of exactly the title's colour in an area of 194 by 40, so the blended edges of
    // the letters are left out.
    int green = 0;
    for (int x = 56; x < 250; ++x)
        for (int y = 10; y < 50; ++y)
            green += image.getPixelAt (x, y).getARGB() == TarnwickDesign::Colors::success.getARGB() ? 1 : 0;
    EXPECT_GT (green, 300) << "the bold title";
}

TEST_F (MainTransport, PatternViewsRestWhileStoppedAndRunWhilePlaying)
{
    service.addOutput ("Synth");
    build();
    engine().setTimerEnabled (false);
    click (main->voiceList.addButton);
    ASSERT_EQ (main->voiceList.rows.size(), 2u);

    // Goes through the rows anew on each call, so a row added later is counted too.
    const auto viewsRunning = [this]
    {
        int running = 0;
        for (auto& row : main->voiceList.rows)
            running += row->visualizer.isTimerRunning() ? 1 : 0;
        return running;
    };

    EXPECT_EQ (viewsRunning(), 0);

    click (main->playButton);
    EXPECT_EQ (viewsRunning(), 2);
    click (main->voiceList.addButton); // a row built while playing runs at once
    EXPECT_EQ (viewsRunning(), 3);

    click (main->playButton); // pause
    EXPECT_EQ (viewsRunning(), 0);

    // A clock's Start and Stop come from the MIDI thread and reach the views by the message loop.
    main->midiClockSync.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiStart());
    pumpMessagesUntil ([&]
                       { return viewsRunning() == 3; },
                       500);
    EXPECT_EQ (viewsRunning(), 3);
    main->midiClockSync.handleIncomingMidiMessage (nullptr, juce::MidiMessage::midiStop());
    pumpMessagesUntil ([&]
                       { return viewsRunning() == 0; },
                       500);
    EXPECT_EQ (viewsRunning(), 0);

    // A start that passed no button is caught by the two-second poll.
    engine().start();
    main->timerCallback();
    EXPECT_EQ (viewsRunning(), 3);
    engine().stop();
    main->timerCallback();
    EXPECT_EQ (viewsRunning(), 0);

    // At rest, an edit in the row still shows at once.
    auto& row = *main->voiceList.rows[0];
    // Attached once the views are at rest, so no repaint from playing is recorded. The edit must
    // then cause exactly one, covering the whole view.
    auto& repaints = probe::RepaintCounter::attachTo (row.visualizer);
    row.lengthSlider.setValue (8, juce::sendNotificationSync);
    EXPECT_EQ (repaints.areas, std::vector<juce::Rectangle<int>> { row.visualizer.getLocalBounds() });
}
