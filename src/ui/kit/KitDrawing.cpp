#include "KitDrawing.h"

#include "Colors.h"

namespace TarnwickDesign
{
juce::Rectangle<float> outlineArea (juce::Rectangle<float> bounds) noexcept
{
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

void paintLetterToggle (juce::Graphics& g,
                        juce::Rectangle<float> bounds,
                        const juce::String& letter,
                        juce::Colour stateColour,
                        bool toggledOn,
                        bool highlighted)
{
    const auto fill = toggledOn ? stateColour.withAlpha ((juce::uint8) 0x99)
                                : juce::Colour (highlighted ? 0x4c2c2c2cu : 0x262c2c2cu);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    drawOutline (g, bounds, toggledOn ? stateColour : Colors::outline);

    g.setColour (toggledOn ? Colors::primaryText : Colors::secondaryText);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (letter, bounds, juce::Justification::centred, true);
}
} // namespace TarnwickDesign
