/*
 * Draws a button from its instance colours: the fill follows the mouse state, the outline goes
 * over it, and the text colour is checked against the fill just painted. Colours are looked up on
 * every paint, so one set after construction shows at the next repaint.
 */
#include "FlatButton.h"

#include "Colors.h"
#include "KitDrawing.h"

namespace TarnwickDesign
{
FlatButton::FlatButton (const juce::String& buttonText)
{
    setButtonText (buttonText);
    setColour (juce::TextButton::buttonColourId, Colors::surface);
    setColour (juce::TextButton::textColourOffId, Colors::primaryText);
    setColour (juce::TextButton::textColourOnId, Colors::primaryText);
    neverTakeKeyboardFocus (*this);
}

void FlatButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto base = findColour (juce::TextButton::buttonColourId);

    // Held down wins over the highlight.
    auto fill = base;
    if (shouldDrawButtonAsDown)
        fill = base.brighter (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        fill = base.brighter (0.1f);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    drawOutline (g, bounds, Colors::outline);

    // The text colour set for the button, unless it would not read on this fill.
    const auto text = findColour (getToggleState() ? juce::TextButton::textColourOnId
                                                   : juce::TextButton::textColourOffId);
    // The check uses the brightened fill, so the text may change colour under the mouse; a
    // translucent fill is judged over the default dark grey.
    g.setColour (textColourOn (fill, text));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (getButtonText(), bounds, juce::Justification::centred, true);
}
} // namespace TarnwickDesign
