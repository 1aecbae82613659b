/*
 * Formats, fits and paints a number above its caption. The two setters store the value with a pair
 * of flags that choose the form of the text; `getValueText` reads them, `getValueFont` measures
 * that text against the present width, and `paint` uses both. Text and font are worked out afresh
 * on each call, so a resize leaves nothing stale.
 */
#include "ValueDisplay.h"

#include "Colors.h"

#include <cmath>

namespace TarnwickDesign
{
namespace
{
    constexpr float fullFontHeight = 32.0f;
    constexpr float smallestFontHeight = 16.0f;
    constexpr float sidePadding = 10.0f;
} // namespace

void ValueDisplay::setLabel (const juce::String& text)
{
    label = text;
    repaint();
}

void ValueDisplay::setValue (int newValue)
{
    // The flag is part of the test because the same number may be on show in the tenths form, and
    // then the mode still has to change.
    if (integerDisplay && (juce::int64) value == (juce::int64) newValue)
        return;

    value = (float) newValue;
    integerDisplay = true;
    tenthsDisplay = false;
    repaint();
}

void ValueDisplay::setExactValue (float newValue)
{
    // Rounded before the comparison, so a slightly drifting input causes no repaint: 133.46 and
    // 133.52 both become 133.5.
    const auto tenths = std::round (newValue * 10.0f) / 10.0f;
    if (tenthsDisplay && value == tenths)
        return;

    value = tenths;
    integerDisplay = false;
    tenthsDisplay = true;
    repaint();
}

void ValueDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick != nullptr)
        onDoubleClick();
}

juce::String ValueDisplay::formatValue (float v, bool asInteger, const juce::String& unit)
{
    // Whole numbers are exact here: setValue stores ints, and a float holds every
    // int a caller shows. Out-of-range floats are clamped rather than cast blindly.
    if (asInteger)
        return juce::String ((juce::int64) juce::jlimit (-9.0e15f, 9.0e15f, v)) + unit;

    return juce::String (v, 2) + unit;
}

float ValueDisplay::fittedFontHeight (float textWidth, int width) noexcept
{
    const auto available = (float) width - sidePadding;

    if (textWidth <= available)
        return fullFontHeight;

    // Takes text width as proportional to font height: a text 100 wide in a display of 90 gives 80
    // * 32 / 100 = 25.6. The lower bound also covers a display narrower than the padding, where
    // `available` is negative.
    return juce::jmax (smallestFontHeight, available * fullFontHeight / textWidth);
}

int ValueDisplay::valueAreaHeight (int height) noexcept
{
    return juce::jmin (height, (int) ((float) height * 0.6f));
}

juce::String ValueDisplay::getValueText() const
{
    // The whole form is asked for without a unit, because the suffix is appended to either result.
    if (tenthsDisplay)
        return (value == std::floor (value) ? formatValue (value, true, {}) : juce::String (value, 1)) + suffix;

    // Before any setter is called neither flag is set, and the text has two decimals: "0.00".
    return formatValue (value, integerDisplay, suffix);
}

juce::Font ValueDisplay::getValueFont() const
{
    juce::Font font (fullFontHeight, juce::Font::bold);
    const auto height = fittedFontHeight (font.getStringWidthFloat (getValueText()), getWidth());

    if (height != fullFontHeight)
        font = juce::Font (height, juce::Font::bold);

    return font;
}

void ValueDisplay::paint (juce::Graphics& g)
{
    const auto valueHeight = valueAreaHeight (getHeight());

    g.setColour (Colors::primaryText);
    g.setFont (getValueFont());
    g.drawText (getValueText(), 0, 0, getWidth(), valueHeight, juce::Justification::centred, true);

    g.setColour (Colors::secondaryText);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (label, 0, valueHeight, getWidth(), getHeight() - valueHeight, juce::Justification::centred, true);
}
} // namespace TarnwickDesign
