/*
 * Checks a compact menu's default look twice: first as the colours and justification it reports,
 * then as pixels of a painted snapshot. The selected item is set before painting.
 */
#include "ui/kit/CompactMenu.h"
#include "ui/kit/ComponentProbe.h"

#include <gtest/gtest.h>

using namespace TarnwickDesign;

TEST (CompactMenu, TakesTheDarkPaletteAndLeftAlignedText)
{
    CompactMenu menu;
    EXPECT_TRUE (menu.getName().isEmpty());

    const std::pair<int, juce::uint32> colours[] = {
        { juce::ComboBox::backgroundColourId, 0x26808080 },
        { juce::ComboBox::textColourId, 0xffffffff },
        { juce::ComboBox::outlineColourId, 0xb24a4a4a },
        { juce::ComboBox::arrowColourId, 0xffaaaaaa },
        { juce::ComboBox::buttonColourId, 0x00000000 },
        { juce::ComboBox::focusedOutlineColourId, 0xb24a4a4a },
    };
    for (auto [id, argb] : colours)
        EXPECT_EQ (menu.findColour (id).getARGB(), argb) << "colour id " << std::hex << id;

    EXPECT_EQ (menu.getJustificationType().getFlags(), juce::Justification::centredLeft);

    menu.addItem ("1/8", 1);
    menu.addItem ("1/16", 2);
    // IDs are the numbers given to addItem, not positions.
    menu.setSelectedId (2, juce::dontSendNotification);
    EXPECT_EQ (menu.getText(), "1/16");

    menu.setBounds (0, 0, 120, 24);
    const auto image = probe::snapshot (menu);
    // Both colours are translucent, so the expected pixels have to be blended, not compared
    // directly.
    const juce::Colour body (0x26808080), outline (0xb24a4a4a);

    EXPECT_EQ (probe::pixel (image, 92, 3), probe::stored (body)); // between text and arrow
    // On the border the outline lies over the body fill: x 0 is the left edge, and y 23 the last
    // row of a 24 pixel height.
    EXPECT_EQ (probe::pixel (image, 0, 12), probe::stored (body, { outline }));
    EXPECT_EQ (probe::pixel (image, 60, 23), probe::stored (body, { outline }));
}
