#include "FlatSlider.h"

#include "KitDrawing.h"

#include <cmath>

namespace TarnwickDesign
{
namespace
{
    // Below this ratio a track is lost on its surface (the row fill under a track of
    // the same grey has 1.0).
    constexpr float visibleTrackContrast = 1.3f;
} // namespace

FlatSlider::FlatSlider()
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setWantsKeyboardFocus (true);
}

void FlatSlider::setSteps (double newStep, double newFineStep)
{
    step = newStep;
    fineStep = newFineStep;
}

void FlatSlider::ensureVisibleTrack (juce::Colour surfaceBehind)
{
    const auto surface = surfaceBehind.withAlpha (1.0f);
    const auto seen = [surface] (juce::Colour c)
    { return surface.overlaidWith (c); };

    if (contrastRatio (seen (findColour (juce::Slider::trackColourId)), surface) < visibleTrackContrast)
        setColour (juce::Slider::trackColourId, findColour (juce::Slider::thumbColourId).withMultipliedAlpha (0.5f));

    if (contrastRatio (seen (findColour (juce::Slider::backgroundColourId)), surface) < visibleTrackContrast)
        setColour (juce::Slider::backgroundColourId, surface.brighter (0.6f));
}

void FlatSlider::setTooltip (const juce::String& newTooltip)
{
    juce::Slider::setTooltip (newTooltip);

    // The framework copies the tooltip into the text box only when it makes the box.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setTooltip (newTooltip);
}

void FlatSlider::nudge (double amount)
{
    setValue (getValue() + amount, juce::sendNotificationSync);
}

bool FlatSlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers().withoutMouseButtons();
    if (! isEnabled() || (mods != juce::ModifierKeys() && mods != juce::ModifierKeys (juce::ModifierKeys::shiftModifier)))
        return false;

    const auto amount = mods.isShiftDown() ? fineStep : step;

    if (key.isKeyCode (juce::KeyPress::rightKey) || key.isKeyCode (juce::KeyPress::upKey))
        nudge (amount);
    else if (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::downKey))
        nudge (-amount);
    else
        return false;

    return true;
}

void FlatSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (! isEnabled() || ! hasKeyboardFocus (true) || delta == 0.0f || e.mods.isAnyMouseButtonDown())
    {
        juce::Component::mouseWheelMove (e, wheel); // the list around scrolls
        return;
    }

    nudge ((delta > 0.0f) != wheel.isReversed ? step : -step);
}

void FlatSlider::anchorFineDrag (const juce::MouseEvent& e)
{
    fineDrag = true;
    fineDragShift = e.mods.isShiftDown();
    fineStartValue = getValue();
    fineStartX = e.position.x;
}

void FlatSlider::mouseDown (const juce::MouseEvent& e)
{
    fineDrag = false;

    // A Shift-press, and any press of a relative slider, keeps the value where it is
    // instead of jumping to the pointer.
    if (isEnabled() && (e.mods.isShiftDown() || relativeDrag) && e.mods.isLeftButtonDown())
    {
        anchorFineDrag (e);
        return;
    }

    juce::Slider::mouseDown (e);
}

void FlatSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (! fineDrag && ! e.mods.isShiftDown() && ! relativeDrag)
    {
        juce::Slider::mouseDrag (e);
        return;
    }

    // Relative from here on; a change of Shift re-anchors so the value never jumps.
    if (! fineDrag || fineDragShift != e.mods.isShiftDown())
        anchorFineDrag (e);

    const auto fine = fineDragPerPixel > 0.0 ? fineDragPerPixel : fineStep;
    // Unshifted, a pixel is what a pixel of the track stands for: the knob stays under the pointer.
    const auto trackLength = std::abs (getPositionOfValue (getMaximum()) - getPositionOfValue (getMinimum()));
    const auto perPixel = fineDragShift ? fine : (getMaximum() - getMinimum()) / juce::jmax (1.0f, trackLength);
    setValue (fineStartValue + (double) (e.position.x - fineStartX) * perPixel, juce::sendNotificationSync);
}

void FlatSlider::mouseUp (const juce::MouseEvent& e)
{
    fineDrag = false;
    juce::Slider::mouseUp (e);
}
} // namespace TarnwickDesign
