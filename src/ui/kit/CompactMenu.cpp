/*
 * Sets its look as colours on the instance, which take precedence over the look-and-feel's own,
 * and leaves all behaviour to the combo box.
 */
#include "CompactMenu.h"

#include "Colors.h"

namespace TarnwickDesign
{
CompactMenu::CompactMenu()
    : juce::ComboBox (juce::String())
{
    setColour (juce::ComboBox::backgroundColourId, Colors::menuBackground);
    setColour (juce::ComboBox::textColourId, Colors::primaryText);
    setColour (juce::ComboBox::outlineColourId, Colors::outline);
    setColour (juce::ComboBox::arrowColourId, Colors::secondaryText);
    // Alpha 0, so this colour adds nothing over the translucent body.
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::focusedOutlineColourId, Colors::outline);
    setJustificationType (juce::Justification::centredLeft);
}
} // namespace TarnwickDesign
