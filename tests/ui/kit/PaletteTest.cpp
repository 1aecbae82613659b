/*
 * Pins the exact ARGB values of three status colours and the sixteen accents, so a changed accent
 * is reported with its index.
 */
#include "ui/kit/Colors.h"

#include <gtest/gtest.h>

using namespace TarnwickDesign;

TEST (Palette, NamedColoursAndAccentsHoldTheirValues)
{
    EXPECT_EQ (Colors::success.getARGB(), 0xff4fd98au);
    EXPECT_EQ (Colors::warning.getARGB(), 0xffe8a84cu);
    EXPECT_EQ (Colors::error.getARGB(), 0xffd96b6bu);

    const juce::uint32 accents[16] = { 0xff7fb5b5, 0xffe8967a, 0xffd4a5a5, 0xffb8a9c9, 0xff9cb59c, 0xff8faabe, 0xffe8c4a8, 0xffc4a8b8, 0xff8fcaca, 0xffd9a8b4, 0xffb8c4a0, 0xffa8b4d9, 0xffd9c4a0, 0xffb8a0c4, 0xffa0d9c4, 0xffd9b4a8 };
    // Stops the test here if the size differs, before the loop indexes.
    ASSERT_EQ (Colors::streamAccents.size(), 16u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (Colors::streamAccents[i].getARGB(), accents[i]) << "accent " << i;
}
