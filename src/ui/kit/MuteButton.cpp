/*
 * Hands its toggle state and hover flag to the shared letter painter, in the palette's red; being
 * held down changes nothing.
 */
#include "MuteButton.h"

#include "Colors.h"
#include "KitDrawing.h"

namespace TarnwickDesign
{
MuteButton::MuteButton()
    : juce::Button (juce::String())
{
    neverTakeKeyboardFocus (*this);
}

void MuteButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    paintLetterToggle (g, getLocalBounds().toFloat(), "M", Colors::error, getToggleState(), shouldDrawButtonAsHighlighted);
}
} // namespace TarnwickDesign
