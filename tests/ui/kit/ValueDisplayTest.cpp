/*
 * Checks how ValueDisplay turns a number into text, sizes its font and shares its height with the
 * caption. The static helpers are tested with plain numbers; the instance tests set a value and a
 * size and ask for the text, font, repaint count or pixels that follow. The drawing test sorts
 * opaque pixels by colour to find where number and caption end up.
 */
#include "ui/kit/ValueDisplay.h"
#include "ui/kit/ComponentProbe.h"

#include <gtest/gtest.h>

using namespace TarnwickDesign;

TEST (ValueDisplay, TooWideTextShrinksToFitButNeverBelow16)
{
    // Width 100 leaves 90 pixels for the text.
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (180.0f, 100), 16.0f);
    // 32 * 90 / 100 = 28.8: the full height scaled by available over needed width.
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (100.0f, 100), 28.8f);
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (90.0f, 100), 32.0f);
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (40.0f, 100), 32.0f);
    // 32 * 90 / 500 would be 5.76; 16 is the floor.
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (500.0f, 100), 16.0f);
    EXPECT_FLOAT_EQ (ValueDisplay::fittedFontHeight (50.0f, 4), 16.0f); // no room at all
}

TEST (ValueDisplay, DrawsTheNumberInTheFittedFont)
{
    ValueDisplay display;
    display.setValue (1234567);
    const auto text = display.getValueText();
    const auto fullWidth = juce::Font (32.0f, juce::Font::bold).getStringWidthFloat (text);

    display.setSize ((int) fullWidth + 20, 50);
    EXPECT_FLOAT_EQ (display.getValueFont().getHeight(), 32.0f);
    EXPECT_TRUE (display.getValueFont().isBold());

    // The fitted height is about 24 - 320 / fullWidth here, which lies between 16 and 24 for a
    // text wider than 40 pixels.
    display.setSize ((int) (fullWidth * 0.75f), 50);
    const auto shrunk = display.getValueFont();
    EXPECT_TRUE (shrunk.isBold());
    EXPECT_LT (shrunk.getHeight(), 32.0f);
    EXPECT_GT (shrunk.getHeight(), 16.0f);
    // The 10 pixels are the margins; half a pixel allows for rounding of widths.
    EXPECT_LE (shrunk.getStringWidthFloat (text), (float) display.getWidth() - 10.0f + 0.5f);

    display.setSize (40, 50);
    EXPECT_FLOAT_EQ (display.getValueFont().getHeight(), 16.0f);
}

TEST (ValueDisplay, NumberTextIsWholeOrHasTwoDecimals)
{
    EXPECT_EQ (ValueDisplay::formatValue (0.0f, false, {}), "0.00");
    EXPECT_EQ (ValueDisplay::formatValue (2.5f, false, {}), "2.50");
    EXPECT_EQ (ValueDisplay::formatValue (2.5f, false, " ms"), "2.50 ms");
    EXPECT_EQ (ValueDisplay::formatValue (-7.0f, true, {}), "-7");

    // A fresh display counts as a decimal number; setting an integer switches it to whole-number
    // text.
    ValueDisplay display;
    EXPECT_EQ (display.getValueText(), "0.00");
    display.setValue (-3);
    EXPECT_EQ (display.getValueText(), "-3");
    EXPECT_FLOAT_EQ (display.getValue(), -3.0f);
}

TEST (ValueDisplay, SettingTheShownIntegerAgainDoesNotRepaint)
{
    ValueDisplay display;
    display.setBounds (0, 0, 100, 50);
    display.setVisible (true);
    // Attached after the layout calls, so the count starts at the first setValue.
    auto& repaints = probe::RepaintCounter::attachTo (display);

    display.setValue (120);
    EXPECT_EQ (repaints.count, 1);

    display.setValue (120);
    EXPECT_EQ (repaints.count, 1);

    display.setValue (121);
    EXPECT_EQ (repaints.count, 2);
    EXPECT_EQ (display.getValueText(), "121");
}

TEST (ValueDisplay, NumberFillsTheTopSixtyPercentAndTheCaptionTheRest)
{
    EXPECT_EQ (ValueDisplay::valueAreaHeight (50), 30);
    // 0.6 of a pixel is cut to 0.
    EXPECT_EQ (ValueDisplay::valueAreaHeight (1), 0);

    ValueDisplay display;
    display.setBounds (0, 0, 100, 50);
    display.setValue (120);
    display.setLabel ("BPM");
    const auto image = probe::snapshot (display);

    // The number is white, the caption 0xffaaaaaa: find which rows hold which.
    int whiteTop = 50, whiteBottom = -1, greyTop = 50, greyBottom = -1;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Blended glyph edges and unpainted ground are not opaque and are skipped.
            if (p.getAlpha() != 0xff)
                continue;
            if (p.getRed() == 0xff)
                whiteTop = juce::jmin (whiteTop, y), whiteBottom = juce::jmax (whiteBottom, y);
            else if (p.getRed() == 0xaa)
                greyTop = juce::jmin (greyTop, y), greyBottom = juce::jmax (greyBottom, y);
            else
                ADD_FAILURE() << "opaque pixel of another colour at " << x << ", " << y;
        }

    // A colour that was never found leaves its top at 50 and its bottom at -1, and the height
    // checks below fail.
    EXPECT_GE (whiteTop, 0);
    EXPECT_LT (whiteBottom, 30);
    EXPECT_GE (greyTop, 30);
    EXPECT_LT (greyBottom, 50);
    EXPECT_GT (whiteBottom - whiteTop, 15); // a 32-pixel bold number
    EXPECT_GT (greyBottom - greyTop, 4);
}
