/*
 * Turns presses, drags and wheel notches into one value, and paints it as a rising fill under a
 * text label. The mouse handlers limit the value to the range and pass it to applyMouseValue,
 * which stores it, refreshes the tile and notifies; setValue does the same without the callback. A
 * press leaves an anchor that later drag events measure from. The text colour depends on value,
 * accent and height, so a change of any of them ends in updateLabelColour.
 */
#include "ScaleControl.h"

#include "Colors.h"
#include "KitDrawing.h"

namespace TarnwickDesign
{
namespace
{
    constexpr float pixelsPerRange = 200.0f;
    constexpr float finePixelsPerRange = 1000.0f;
} // namespace

ScaleControl::ScaleControl()
    : accentColour (Colors::streamAccents[0])
{
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, Colors::primaryText);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    valueLabel.setEditable (false, false);
    addAndMakeVisible (valueLabel);

    // A click focuses the tile, and only a focused tile takes the mouse wheel.
    setWantsKeyboardFocus (true);

    updateValueLabel();
}

void ScaleControl::setTooltip (const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip (newTooltip);
    valueLabel.setTooltip (newTooltip); // the label takes the mouse in the top strip
}

void ScaleControl::setRange (float minimum, float maximum)
{
    minValue = minimum;
    maxValue = maximum;
}

void ScaleControl::setValue (float newValue)
{
    if (newValue == value)
        return;

    value = juce::jlimit (minValue, maxValue, newValue);
    updateValueLabel();
    repaint();
}

float ScaleControl::getWheelStep() const noexcept
{
    return wheelStep > 0.0f ? wheelStep : (maxValue - minValue) / 100.0f;
}

void ScaleControl::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    updateLabelColour();
    repaint();
}

bool ScaleControl::fillCoversValueText() const noexcept
{
    const auto range = maxValue - minValue;
    const auto h = (float) getHeight();
    // The 2 pixels match the gap that paint leaves above the fill. With a height of 60 and a range
    // of 0 to 1, the label's centre is at 10, so the fill reaches it from a value of about 0.867.
    const auto fillTop = h - (range != 0.0f ? (value - minValue) / range * h : 0.0f) + 2.0f;
    return fillTop <= (float) valueLabel.getBounds().getCentreY();
}

void ScaleControl::updateLabelColour()
{
    // The text has one colour, so whichever fill lies behind its centre decides for the whole of
    // it.
    const auto fill = fillCoversValueText() ? accentColour : juce::Colour (0x992c2c2cu);
    valueLabel.setColour (juce::Label::textColourId, textColourOn (fill, Colors::primaryText));
}

void ScaleControl::updateValueLabel()
{
    // The cast cuts the fraction off, so 0.999 shows as 99%.
    const auto text = textFromValue != nullptr ? textFromValue (value)
                                               : juce::String ((int) (value * 100.0f)) + "%";
    valueLabel.setText (text, juce::dontSendNotification);
    updateLabelColour();
}

float ScaleControl::snapToQuarter (float v) noexcept
{
    constexpr float points[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };

    // The points ascend and the comparison is strict, so 0.375 stays at 0.25. Values beyond the
    // ends go to 0 or 1.
    auto nearest = points[0];
    for (auto p : points)
        if (std::abs (v - p) < std::abs (v - nearest))
            nearest = p;

    return nearest;
}

// Stores the value as given, so callers limit it first. The callback comes last and finds value
// and label already updated; an unchanged value does not notify.
void ScaleControl::applyMouseValue (float newValue)
{
    if (newValue == value)
        return;

    value = newValue;
    updateValueLabel();
    repaint();

    if (onValueChange != nullptr)
        onValueChange (value);
}

void ScaleControl::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void ScaleControl::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void ScaleControl::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    isDragging = true;

    if (getHeight() <= 0)
        return;

    const auto y = e.position.y;
    applyMouseValue (juce::jlimit (minValue, maxValue, 1.0f - y / (float) getHeight()));

    // Taken after the press has been applied, so a drag continues from the pressed value and not
    // from the one before it.
    dragStartY = y;
    dragStartValue = value;
}

void ScaleControl::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDragging)
        return;

    const auto pixels = e.mods.isShiftDown() ? finePixelsPerRange : pixelsPerRange;
    // Measured from the press, not from the last event, so small moves add up even while Alt snaps
    // the result. 50 pixels up add a quarter of the range, or a twentieth with Shift.
    auto newValue = dragStartValue + (maxValue - minValue) * (dragStartY - e.position.y) / pixels;

    if (e.mods.isAltDown())
        newValue = snapToQuarter (newValue);

    applyMouseValue (juce::jlimit (minValue, maxValue, newValue));
}

void ScaleControl::mouseUp (const juce::MouseEvent&)
{
    isDragging = false;
}

void ScaleControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Unfocused, the wheel belongs to whatever scrolls around the tile.
    const auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (! hasKeyboardFocus (true) || delta == 0.0f || isDragging)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Only the sign of the movement counts, and a reversed wheel flips it, so a large delta still
    // moves the value by one step.
    const auto direction = (delta > 0.0f) != wheel.isReversed ? 1.0f : -1.0f;
    applyMouseValue (juce::jlimit (minValue, maxValue, value + direction * getWheelStep()));
}

void ScaleControl::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colour (0x992c2c2cu));
    g.fillRoundedRectangle (bounds, cornerRadius);

    const auto range = maxValue - minValue;
    const auto fillHeight = range != 0.0f ? (value - minValue) / range * h : 0.0f;
    const auto fillTop = h - fillHeight;

    g.setColour (accentColour);
    // The fill keeps 2 pixels clear at both ends: at half of a 60-pixel height it runs from 32 to
    // 58. Below 4 pixels its height is held at 0.
    g.fillRoundedRectangle (0.0f, fillTop + 2.0f, w, juce::jmax (fillHeight - 4.0f, 0.0f), cornerRadius);

    drawOutline (g, bounds, Colors::outline);

    if (isHovered && ! isDragging)
    {
        g.setColour (juce::Colour (0x1affffffu));
        g.fillRoundedRectangle (bounds, cornerRadius);
    }
}

void ScaleControl::resized()
{
    valueLabel.setBounds (2,
                          2,
                          juce::jmax (getWidth() - 4, 0),
                          juce::jmax (juce::jmin (getHeight(), 20) - 4, 0));
    // A new height moves the fill's edge relative to the label, so the text colour may have to
    // change.
    updateLabelColour();
}
} // namespace TarnwickDesign
