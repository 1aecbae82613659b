/*
 * Hands its toggle state and hover flag to the shared letter painter, in the palette's green;
 * being held down changes nothing.
 */
#include "SoloButton.h"

#include "Colors.h"
#include "KitDrawing.h"

namespace TarnwickDesign
{
SoloButton::SoloButton()
    : juce::Button (juce::String())
{
    neverTakeKeyboardFocus (*this);
}

void SoloButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    paintLetterToggle (g, getLocalBounds().toFloat(), "S", Colors::success, getToggleState(), shouldDrawButtonAsHighlighted);
}
} // namespace TarnwickDesign
