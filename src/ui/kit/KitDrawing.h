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

/** The contrast ratio of two opaque colours, from 1 (equal) to 21 (black on white),
    by their relative luminance.
*/
float contrastRatio (juce::Colour a, juce::Colour b) noexcept;

/** The kit's contrast rule for text on a fill: `preferred` when it reads well there
    (a ratio of 4.5 or more); on a fill light enough that the kit's dark text reads
    better, the dark text. A translucent fill is judged over `behind`.
*/
juce::Colour textColourOn (juce::Colour fill, juce::Colour preferred = juce::Colour (0xffffffff), juce::Colour behind = juce::Colour (0xff2c2c2c)) noexcept;

/** Makes a component that is clicked but never typed into (a button) leave the
    keyboard focus where it was, so Return or Space cannot repeat its last click.
*/
void neverTakeKeyboardFocus (juce::Component& c);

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
