/*
 * Paints the waste-bin button and works out the bin's geometry. Painting picks its colours from
 * the two mouse flags, then asks `binShapeFor` for the three rectangles, which depend on the given
 * size alone.
 */
#include "TrashButton.h"

#include "Colors.h"
#include "KitDrawing.h"

namespace TarnwickDesign
{
TrashButton::TrashButton()
    : juce::Button (juce::String())
{
    neverTakeKeyboardFocus (*this);
}

TrashButton::BinShape TrashButton::binShapeFor (float width, float height) noexcept
{
    // The width sets the inset in both directions, so a narrow button keeps a
    // narrow icon.
    const auto inset = 0.25f * width;
    const auto iw = juce::jmax (width - 2.0f * inset, 0.0f);
    const auto ih = juce::jmax (height - 2.0f * inset, 0.0f);
    const auto cx = inset + iw / 2.0f;
    const auto cy = inset + ih / 2.0f;

    const auto bw = 0.7f * iw;
    const auto bh = 0.6f * ih;
    // Set a tenth of the icon's height lower, to leave room for the lid and handle. On a 32 by 32
    // button the icon is 16 square, so the body starts at 16 - 4.8 + 1.6 = 12.8, the lid at 9.88
    // and the handle at 7.6.
    const auto by = cy - bh / 2.0f + 0.1f * ih;

    const auto lw = 1.2f * bw;
    const auto lh = 0.12f * ih;
    const auto ly = by - lh - 1.0f;

    const auto hw = 0.4f * bw;
    const auto hh = 0.08f * ih;

    return { { cx - bw / 2.0f, by, bw, bh },
             { cx - lw / 2.0f, ly, lw, lh },
             { cx - hw / 2.0f, ly - hh - 1.0f, hw, hh } };
}

void TrashButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds().toFloat();

    auto fill = Colors::surface;
    // JUCE reports a held button as highlighted too, so this test has to come first or the dark
    // fill would not show.
    if (shouldDrawButtonAsDown)
        fill = Colors::error.darker (0.5f);
    else if (shouldDrawButtonAsHighlighted)
        fill = Colors::error.withAlpha ((juce::uint8) 0x4c);

    g.setColour (fill);
    g.fillRoundedRectangle (bounds, cornerRadius);

    drawOutline (g, bounds, shouldDrawButtonAsHighlighted ? Colors::error : Colors::outline);

    const auto bin = binShapeFor (bounds.getWidth(), bounds.getHeight());
    g.setColour (shouldDrawButtonAsHighlighted ? Colors::error : Colors::secondaryText);
    g.fillRoundedRectangle (bin.body, 1.0f);
    g.fillRoundedRectangle (bin.lid, 1.0f);
    g.fillRoundedRectangle (bin.handle, 1.0f);
}
} // namespace TarnwickDesign
