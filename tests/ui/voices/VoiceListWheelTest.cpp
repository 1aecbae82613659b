/*
 * Drives a voice list with hand-made mouse events and a snapshot, on an engine that is never
 * started. Events go straight to a component's mouse methods, so no window or message loop takes
 * part. The results are read from the viewport and sliders and, under the engine's lock, from the
 * voices behind them.
 */
#include "midi/VirtualMidiService.h"
#include "ui/kit/ComponentProbe.h"
#include "ui/voices/VoiceListComponent.h"

#include <gtest/gtest.h>

namespace
{
struct VoiceListWheel : public ::testing::Test
{
    VoiceListWheel()
    {
        for (int i = 0; i < 4; ++i)
            engine.addVoice();
        // The voices were added on the engine itself, not through the list's button, so the rows
        // are rebuilt here. Four rows alone need 32 + 166 * 4 = 696 pixels, more than the list's
        // 400, so there is something to scroll.
        list.refreshVoiceRows();
        list.setSize (1200, 400);
        list.setVisible (true);
    }

    // Declaration order matters: each object holds on to those above it and is destroyed before
    // them.
    VirtualMidiService service;
    MIDIOutputManager outputs { service };
    SequencerEngine engine { outputs };
    VoiceListComponent list { engine, outputs };
};

// A negative vertical delta scrolls towards the end of the list.
const juce::MouseWheelDetails oneNotchDown { 0.0f, -50.0f / 256.0f, false, false, false };
} // namespace

// Wheeling over the controls of a row, none of which has been clicked, scrolls the
// list and changes no setting.
TEST_F (VoiceListWheel, AWheelOverARowScrollsAndChangesNothing)
{
    auto& row = *list.rows[0];
    const auto before = list.viewport.getViewPositionY();
    // A copy, so that it keeps the old settings while the events run, with the lock already
    // released.
    const Voice settingsBefore = [this]
    {
        const juce::ScopedLock sl (engine.engineLock);
        return engine.voices[0];
    }();

    for (juce::Component* c : std::initializer_list<juce::Component*> { &row.lengthSlider, &row.octMinSlider, &row.octMaxSlider, &row.lockControl, &row.velocityControl, &row.scaleMenu, &row.visualizer, &row })
        c->mouseWheelMove (probe::mouseAt (*c, 5.0f, 5.0f), oneNotchDown);

    EXPECT_GT (list.viewport.getViewPositionY(), before);
    const juce::ScopedLock sl (engine.engineLock);
    const auto& v = engine.voices[0];
    EXPECT_EQ (v.sequenceLength, settingsBefore.sequenceLength);
    EXPECT_EQ (v.octaveMin, settingsBefore.octaveMin);
    EXPECT_EQ (v.octaveMax, settingsBefore.octaveMax);
    EXPECT_EQ (v.lock, settingsBefore.lock);
    EXPECT_EQ (v.velocity, settingsBefore.velocity);
    EXPECT_EQ (v.scale, settingsBefore.scale);
    EXPECT_EQ (row.lengthSlider.getValue(), 16.0);
}

// The scroll bar's thumb is drawn in the palette's grey, not the framework's blue.
TEST_F (VoiceListWheel, TheScrollBarThumbTakesThePaletteColour)
{
    auto& bar = list.viewport.getVerticalScrollBar();
    ASSERT_TRUE (bar.isVisible());

    // The viewport sits at the list's origin, so the bar's bounds serve as image coordinates. The
    // list is unscrolled, which puts the thumb at the top of the bar, under the probe.
    const auto image = probe::snapshot (list);
    const auto x = bar.getBounds().getCentreX();
    const auto y = bar.getY() + 20;
    EXPECT_EQ (probe::pixel (image, x, y), probe::stored (juce::Colour (0xff1a1a1a), { juce::Colour (0xb24a4a4a) }));
}

// A Shift-drag on a row's slider moves it a step every 10 pixels from where it was,
// without jumping to the pointer.
TEST_F (VoiceListWheel, AShiftDragOnARowSliderIsFine)
{
    auto& slider = list.rows[0]->lengthSlider;
    const juce::ModifierKeys shiftLeft (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> at (60.0f, 13.0f);

    slider.mouseDown (probe::mouseAt (slider, at.x, at.y, shiftLeft, at));
    EXPECT_EQ (slider.getValue(), 16.0);
    // 24 pixels make two whole steps of 10, so 16 becomes 18; the remaining 4 pixels add nothing.
    slider.mouseDrag (probe::mouseAt (slider, at.x + 24.0f, at.y, shiftLeft, at));
    slider.mouseUp (probe::mouseAt (slider, at.x + 24.0f, at.y, {}, at));
    EXPECT_EQ (slider.getValue(), 18.0);
    const juce::ScopedLock sl (engine.engineLock);
    EXPECT_EQ (engine.voices[0].sequenceLength, 18);
}
