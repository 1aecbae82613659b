/*
 * Drives the main component by key presses, typed text and mouse events, and checks that the
 * engine, the slider, the tempo display and the button texts agree afterwards. Shortcuts go
 * straight to their handler, whose return value tells whether the key was used or should travel
 * on. A tempo can come from the slider, the text entry or undo, and in each case the engine's own
 * value is what counts.
 */
#include "MainComponentFixture.h"

#include "ui/kit/ComponentProbe.h"

namespace
{
using Keyboard = MainComponentFixture;
using ExactTempo = MainComponentFixture;

const juce::KeyPress space (juce::KeyPress::spaceKey);
const juce::KeyPress escape (juce::KeyPress::escapeKey);
// The framework's command modifier is Ctrl on Linux; extra adds further modifiers such as Shift.
juce::KeyPress command (int key, int extra = 0) { return juce::KeyPress (key, juce::ModifierKeys::commandModifier | extra, 0); }

// Reads the tempo under the engine's lock, as other threads may be using the engine at the same
// time.
float engineTempo (SequencerEngine& engine)
{
    const juce::ScopedLock sl (engine.engineLock);
    return engine.tempo;
}
} // namespace

TEST_F (Keyboard, SpacePlaysAndPausesEscapeStops)
{
    service.addOutput ("Synth");
    build();
    engine().setTimerEnabled (false);

    EXPECT_TRUE (main->handleShortcut (space));
    EXPECT_TRUE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Pause");

    EXPECT_TRUE (main->keyPressed (space)); // the same when the main component has the focus
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");

    // Starts playback again, so that Escape has something to stop.
    main->handleShortcut (space);
    EXPECT_TRUE (main->handleShortcut (escape));
    EXPECT_FALSE (engine().isPlaying);
    EXPECT_EQ (main->playButton.getButtonText(), "Play");

    // Keys that are not shortcuts travel on; Alt+Space belongs to the window manager.
    EXPECT_FALSE (main->handleShortcut (juce::KeyPress ('a')));
    EXPECT_FALSE (main->handleShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (main->handleShortcut (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::altModifier, 0)));
    EXPECT_FALSE (engine().isPlaying);
}

TEST_F (Keyboard, CtrlZAndCtrlShiftZUndoAndRedo)
{
    build();
    // Notified synchronously, so the engine has the new tempo, and undo has a step to take back,
    // before the next line.
    main->tempoSlider.setValue (133.0, juce::sendNotificationSync);
    EXPECT_EQ (engineTempo (engine()), 133.0f);

    EXPECT_TRUE (main->handleShortcut (command ('z')));
    EXPECT_EQ (engineTempo (engine()), 120.0f);
    EXPECT_EQ (main->tempoSlider.getValue(), 120.0);
    EXPECT_EQ (main->tempoDisplay.getValueText(), "120");

    EXPECT_TRUE (main->handleShortcut (command ('Z', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (engineTempo (engine()), 133.0f);
    // Undone once more to give Ctrl+Y a step to redo; it must do the same as Ctrl+Shift+Z.
    main->handleShortcut (command ('z'));
    EXPECT_TRUE (main->handleShortcut (command ('y')));
    EXPECT_EQ (engineTempo (engine()), 133.0f);
}

TEST_F (Keyboard, CtrlQQuitsAtOnceWhenNothingIsUnsaved)
{
    service.addOutput ("Synth");
    build();
    EXPECT_TRUE (main->handleShortcut (command ('q')));
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (Keyboard, ButtonsNeverTakeTheKeyboardFocus)
{
    build();
    // With no focus on them, Return cannot repeat their click (the window test presses it).
    for (juce::Component* c : std::initializer_list<juce::Component*> { &main->playButton, &main->stopButton, &main->saveButton, &main->loadButton, &main->voiceList.addButton, &main->voiceList.rows[0]->trashButton, &main->voiceList.rows[0]->muteButton, &main->voiceList.rows[0]->soloButton, &main->versionBanner.getDownloadButton() })
    {
        EXPECT_FALSE (c->getWantsKeyboardFocus());
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus());
    }
}

//==============================================================================
TEST_F (ExactTempo, TypedTempoReachesTheEngine)
{
    build();
    // A double click on the display opens a text editor filled with the current tempo.
    main->tempoDisplay.mouseDoubleClick (probe::mouseAt (main->tempoDisplay, 40.0f, 10.0f, probe::leftButton));
    ASSERT_TRUE (main->isTempoEntryOpen());
    EXPECT_EQ (main->tempoEditor->getText(), "120");

    main->tempoEditor->setText ("133.5");
    main->tempoEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The editor handles Return through the message loop, so the test pumps messages until the
    // entry has closed, for 500 ms at most.
    pumpMessagesUntil ([this]
                       { return ! main->isTempoEntryOpen(); },
                       500);

    EXPECT_FALSE (main->isTempoEntryOpen());
    EXPECT_EQ (engineTempo (engine()), 133.5f);
    EXPECT_FLOAT_EQ ((float) main->tempoSlider.getValue(), 133.5f);
    EXPECT_EQ (main->tempoDisplay.getValueText(), "133.5");
    // The regular poll also updates the display, and a poll that rounded to whole numbers would
    // turn 133.5 into something else here.
    main->timerCallback(); // the poll keeps the exact value
    EXPECT_EQ (main->tempoDisplay.getValueText(), "133.5");
}

TEST_F (ExactTempo, AnythingButATempoIsRefusedAndTheOldOneStays)
{
    build();
    // A starting value other than the default shows that a refused entry keeps the current tempo
    // and does not reset it.
    main->setTempoFromUser (133.5f);

    // The range is 20 to 300 with at most one decimal, so 19.9 and 300.1 fall just outside and
    // 133.55 has a digit too many. "133." and ".5" lack digits on one side of the point, and
    // "0120.5" is refused although its value would fit.
    for (auto* typed : { "19.9", "300.1", "133.55", "abc", "", "1.2.3", "-50", "1e2", "133.", ".5", "0120.5" })
    {
        SCOPED_TRACE (typed);
        EXPECT_FALSE (MainComponent::parseTempo (typed).has_value());

        // From the second text on, the entry is still open from the refusal before, so beginning
        // again must work with an open editor.
        main->beginTempoEntry();
        main->tempoEditor->setText (typed);
        EXPECT_FALSE (main->commitTempoEntry());
        EXPECT_TRUE (main->isTempoEntryOpen()) << "left open to be corrected";
        EXPECT_EQ (engineTempo (engine()), 133.5f);
    }

    // Both ends of the range are allowed, spaces around the number are ignored and a comma serves
    // as the decimal point: " 99,5 " gives 99.5.
    for (auto [typed, bpm] : { std::pair { "20", 20.0f }, { "300", 300.0f }, { " 99,5 ", 99.5f }, { "140.0", 140.0f } })
        EXPECT_EQ (MainComponent::parseTempo (typed), bpm) << typed;
}

TEST_F (ExactTempo, ArrowsAndShiftDragStepInWholeAndTenthBpm)
{
    build();
    auto& slider = main->tempoSlider;

    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (engineTempo (engine()), 121.0f);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::shiftModifier, 0)));
    // 121 - 0.1 = 120.9 has no exact binary form, so the comparison allows for float rounding.
    EXPECT_FLOAT_EQ (engineTempo (engine()), 120.9f);
    // With Ctrl held, the arrow is not the slider's to use, so it is passed on.
    EXPECT_FALSE (slider.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::commandModifier, 0)));

    // A Shift-press does not jump to the pointer; 15 pixels of Shift-drag are 1.5 BPM.
    const juce::ModifierKeys shiftLeft (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> at (10.0f, 17.0f);
    slider.mouseDown (probe::mouseAt (slider, at.x, at.y, shiftLeft, at));
    EXPECT_FLOAT_EQ (engineTempo (engine()), 120.9f);
    // Shift-drag moves 0.1 BPM per pixel, relative to the tempo at the press: 120.9 + 15 * 0.1 =
    // 122.4.
    slider.mouseDrag (probe::mouseAt (slider, at.x + 15.0f, at.y, shiftLeft, at));
    slider.mouseUp (probe::mouseAt (slider, at.x + 15.0f, at.y, {}, at));
    EXPECT_NEAR (engineTempo (engine()), 122.4f, 0.001f);

    // Unfocused, the wheel passes over the slider.
    slider.mouseWheelMove (probe::mouseAt (slider, at.x, at.y), { 0.0f, 0.2f, false, false, false });
    EXPECT_NEAR (engineTempo (engine()), 122.4f, 0.001f);
}
