#include "MainComponentFixture.h"

#include "ui/kit/ComponentProbe.h"

namespace
{
using TempoControls = MainComponentFixture;

float engineTempo (SequencerEngine& engine)
{
    const juce::ScopedLock sl (engine.engineLock);
    return engine.tempo;
}

void press (juce::Component& c, float x, float y = 17.0f)
{
    c.mouseDown (probe::mouseAt (c, x, y, probe::leftButton, { x, y }));
}

void dragAndRelease (juce::Component& c, float fromX, float toX, float y = 17.0f)
{
    c.mouseDrag (probe::mouseAt (c, toX, y, probe::leftButton, { fromX, y }));
    c.mouseUp (probe::mouseAt (c, toX, y, {}, { fromX, y }));
}
} // namespace

// A click only selects the header's sliders, for the arrows and the wheel: neither
// a click on the knob nor one far off on the track changes the value. A drag then
// moves the knob from where it is, pixel for pixel with the pointer.
TEST_F (TempoControls, AClickMovesNothingAndADragMovesFromTheKnob)
{
    service.addInput ("Clock", "clock-in");
    build();
    main->clockSourceMenu.setSelectedId (2, juce::sendNotificationSync); // shows the sync offset
    main->setSize (1700, 700);

    for (auto* slider : { &main->tempoSlider, &main->syncOffsetSlider })
    {
        SCOPED_TRACE (slider == &main->tempoSlider ? "tempo" : "sync offset");
        const auto start = slider->getValue();
        const auto knob = slider->getPositionOfValue (start);

        press (*slider, knob + 0.4f);
        slider->mouseUp (probe::mouseAt (*slider, knob + 0.4f, 17.0f, {}, { knob + 0.4f, 17.0f }));
        EXPECT_EQ (slider->getValue(), start) << "a click on the knob";

        const auto farOff = (float) slider->getWidth() - 6.0f;
        press (*slider, farOff);
        slider->mouseUp (probe::mouseAt (*slider, farOff, 17.0f, {}, { farOff, 17.0f }));
        EXPECT_EQ (slider->getValue(), start) << "a click on the track";

        // A drag that starts away from the knob still moves it from where it is, a
        // third of the track for a third of the track.
        const auto track = slider->getPositionOfValue (slider->getMaximum()) - slider->getPositionOfValue (slider->getMinimum());
        const auto distance = std::round (track / 3.0f);
        const auto from = knob > 25.0f ? knob - 20.0f : knob + 20.0f;
        press (*slider, from);
        dragAndRelease (*slider, from, from + distance);
        EXPECT_GT (slider->getValue(), start);
        EXPECT_NEAR (slider->getPositionOfValue (slider->getValue()), knob + distance, 1.0f) << "the knob went as far as the pointer";
    }

    EXPECT_NE (engineTempo (engine()), 120.0f) << "the drag reached the engine";
    EXPECT_FLOAT_EQ ((float) main->tempoSlider.getValue(), engineTempo (engine()));
}

// What is typed shows as typed; a refused tempo says why beside the box, which
// leaves the display's "BPM" in sight and stays open to be corrected.
TEST_F (TempoControls, ARefusedTempoSaysWhyBesideTheBox)
{
    build();
    main->setTempoFromUser (133.5f);

    const std::pair<const char*, const char*> cases[] = {
        { "9999", "Out of range: 20 to 300 BPM" },
        { "300.1", "Out of range: 20 to 300 BPM" },
        { "19.9", "Out of range: 20 to 300 BPM" },
        { "1e2", "Not a number: 20 to 300 BPM" },
        { "-50", "Not a number: 20 to 300 BPM" },
        { "fast", "Not a number: 20 to 300 BPM" },
        { "", "Not a number: 20 to 300 BPM" },
        { "133.55", "At most one decimal: 20 to 300 BPM" },
    };

    for (auto [typed, message] : cases)
    {
        SCOPED_TRACE (typed);
        main->beginTempoEntry();
        ASSERT_TRUE (main->isTempoEntryOpen());
        EXPECT_FALSE (main->tempoMessage.isVisible()) << "no message before Return";

        main->tempoEditor->selectAll();
        main->tempoEditor->insertTextAtCaret (typed); // as typed keys arrive
        pumpMessagesUntil ([]
                           { return false; },
                           10); // the box tells of a change later
        EXPECT_EQ (main->tempoEditor->getText(), typed) << "nothing typed is dropped";

        EXPECT_FALSE (main->commitTempoEntry());
        EXPECT_TRUE (main->isTempoEntryOpen());
        EXPECT_EQ (engineTempo (engine()), 133.5f);
        EXPECT_TRUE (main->tempoMessage.isVisible());
        EXPECT_EQ (main->tempoMessage.getText(), message);

        // Right under the box, whole, and wide enough for its text.
        const auto box = main->tempoEditor->getBounds();
        const auto shown = main->tempoMessage.getBounds();
        EXPECT_LE (std::abs (shown.getY() - main->tempoDisplay.getBottom()), 4);
        EXPECT_LT (shown.getX(), box.getRight());
        EXPECT_TRUE (main->getLocalBounds().contains (shown));
        EXPECT_GE (shown.getWidth(), main->tempoMessage.getFont().getStringWidth (message));

        main->tempoEditor->insertTextAtCaret ("1");
        pumpMessagesUntil ([]
                           { return false; },
                           10);
        EXPECT_FALSE (main->tempoMessage.isVisible()) << "a new try hides the old reason";

        EXPECT_FALSE (main->commitTempoEntry());
        main->endTempoEntry(); // Escape
        EXPECT_FALSE (main->tempoMessage.isVisible()) << "the message goes with the box";
    }

    // The box covers the number only.
    main->beginTempoEntry();
    const auto display = main->tempoDisplay.getBounds();
    EXPECT_LE (main->tempoEditor->getBottom(), display.getY() + TarnwickDesign::ValueDisplay::valueAreaHeight (display.getHeight()));
    const auto image = probe::snapshot (*main);
    bool captionSeen = false;
    for (int y = main->tempoEditor->getBottom(); y < display.getBottom(); ++y)
        for (int x = display.getX(); x < display.getRight(); ++x)
            captionSeen = captionSeen || image.getPixelAt (x, y).getBrightness() > 0.4f;
    EXPECT_TRUE (captionSeen) << "\"BPM\" is drawn under the box";
}

// A click elsewhere takes a valid tempo, as Return does; a refused one closes the
// box, keeps the tempo and says so for a few seconds.
TEST_F (TempoControls, AClickElsewhereTakesAValidTempoAndSaysWhenItKeptTheOldOne)
{
    build();

    main->beginTempoEntry();
    main->tempoEditor->setText ("98.5");
    main->tempoEditor->onFocusLost();
    EXPECT_FALSE (main->isTempoEntryOpen());
    EXPECT_EQ (engineTempo (engine()), 98.5f);
    EXPECT_FALSE (main->tempoMessage.isVisible());

    main->beginTempoEntry();
    main->tempoEditor->setText ("1e2");
    main->tempoEditor->onFocusLost();
    EXPECT_FALSE (main->isTempoEntryOpen());
    EXPECT_EQ (engineTempo (engine()), 98.5f);
    ASSERT_TRUE (main->tempoMessage.isVisible());
    EXPECT_EQ (main->tempoMessage.getText(), "Not a number: 20 to 300 BPM. Kept 98.5 BPM");

    pumpMessagesUntil ([this]
                       { return ! main->tempoMessage.isVisible(); },
                       MainComponent::tempoMessageMs + 2000);
    EXPECT_FALSE (main->tempoMessage.isVisible()) << "the message goes by itself";
}

// The sync offset's track stands out from the header as the tempo's does.
TEST_F (TempoControls, TheSyncOffsetSliderHasTheTemposVisibleTrack)
{
    build();
    for (auto id : { juce::Slider::trackColourId, juce::Slider::backgroundColourId, juce::Slider::thumbColourId })
        EXPECT_EQ (main->syncOffsetSlider.findColour (id), main->tempoSlider.findColour (id)) << id;
}
