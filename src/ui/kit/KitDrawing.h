#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/** Corner radius of every rounded control of the kit. */
constexpr float cornerRadius = 4.0f;

/** The rectangle of a control's 1-pixel outline: its bounds inset by 0.5 on every
    side, never narrower or lower than 0.
*/
juce::Rectangle<float> outlineArea (juce::Rectangle<float> bounds) noexcept;

/** Draws the kit's 1-pixel rounded outline around bounds in the given colour. */
void drawOutline (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour);

/** Paints a square toggle that shows one letter (mute, solo): on, it takes
    stateColour; off, the surface grey, lighter under the mouse.
*/
void paintLetterToggle (juce::Graphics& g,
                        juce::Rectangle<float> bounds,
                        const juce::String& letter,
                        juce::Colour stateColour,
                        bool toggledOn,
                        bool highlighted);
} // namespace TarnwickDesign
