/*
 * Holds the drawing and contrast rules that the kit's controls share. A text colour is chosen by
 * laying the fill over its background, then comparing contrast ratios built on relative luminance.
 */
#include "KitDrawing.h"

#include "Colors.h"

#include <cmath>

namespace TarnwickDesign
{
namespace
{
    // Alpha is ignored, so a translucent colour must be laid over its background before it comes
    // here.
    float relativeLuminance (juce::Colour c) noexcept
    {
        const auto linear = [] (juce::uint8 channel)
        {
            const auto v = (float) channel / 255.0f;
            // The channel weights below apply to linear light, so each channel is converted first:
            // 128 becomes about 0.216, not 0.502.
            return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f);
        };

        return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
    }

    constexpr float readableContrast = 4.5f;
} // namespace

juce::Rectangle<float> outlineArea (juce::Rectangle<float> bounds) noexcept
{
    // A stroke is centred on its path, so a 20-pixel width becomes 0.5 to 19.5 and the line covers
    // 0 to 20, inside the bounds.
    return { bounds.getX() + 0.5f,
             bounds.getY() + 0.5f,
             juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
             juce::jmax (bounds.getHeight() - 1.0f, 0.0f) };
}

void drawOutline (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour colour)
{
    g.setColour (colour);
    g.drawRoundedRectangle (outlineArea (bounds), cornerRadius, 1.0f);
}

float contrastRatio (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = relativeLuminance (a);
    const auto lb = relativeLuminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour textColourOn (juce::Colour fill, juce::Colour preferred, juce::Colour behind) noexcept
{
    const auto seen = behind.withAlpha (1.0f).overlaidWith (fill);
    const auto contrast = contrastRatio (preferred, seen);

    // A light fill takes the dark text once that reads better than the text asked for.
    return contrast < readableContrast && contrastRatio (Colors::darkText, seen) > contrast ? Colors::darkText : preferred;
}

void neverTakeKeyboardFocus (juce::Component& c)
{
    c.setWantsKeyboardFocus (false);
    // Refusing focus alone would still let a click pass it to a parent that wants it.
    c.setMouseClickGrabsKeyboardFocus (false);
}

void paintLetterToggle (juce::Graphics& g,
                        juce::Rectangle<float> bounds,
                        const juce::String& letter,
                        juce::Colour stateColour,
                        bool toggledOn,
                        bool highlighted)
{
    // Off, the button is a lighter square than the row around it, so it reads as a
    // button before it is ever switched on.
    const auto fill = toggledOn ? stateColour.withAlpha ((juce::uint8) 0x99)
                                : juce::Colour (highlighted ? 0xff474747u : 0xff3a3a3au);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    drawOutline (g, bounds, toggledOn ? stateColour : juce::Colour (0xff5a5a5au));

    // The fill of the on state is 60% opaque: over the default grey, the kit's green gives white
    // about 3.7, so the letter turns dark; its red gives about 5.9, so it stays white.
    g.setColour (toggledOn ? textColourOn (fill) : juce::Colour (0xffd0d0d0u));
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (letter, bounds, juce::Justification::centred, true);
}
} // namespace TarnwickDesign
