/*
 * Drives one FlatButton through mouse and toggle states and checks the painted result. Mouse
 * events are built by the probe and handed straight to the handlers; a snapshot then gives the
 * pixels to compare. The first test checks exact fill and edge colours, the second sets text
 * colours that share no channel and counts which one appears. The button is shared by the cases
 * within a test, so each case must undo its mouse state.
 */
#include "ui/kit/FlatButton.h"
#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"

#include <gtest/gtest.h>

using namespace TarnwickDesign;

namespace
{
// Translucent, so an edge pixel is this colour blended over the fill and changes with it.
const juce::Colour outline (0xb24a4a4a);

struct FlatButtonCase
{
    juce::uint32 base;
    bool mouseOver, mouseDown;
    juce::uint32 expectedFill;
};

class FlatButtonTest : public ::testing::Test
{
protected:
    FlatButtonTest()
    {
        button.setBounds (0, 0, 100, 30);
        button.setVisible (true);
    }

    FlatButton button { "Play" };
};
} // namespace

TEST_F (FlatButtonTest, FillBrightensUnderTheMouseAndMoreWhileHeldDown)
{
    // The raised fills equal juce::Colour::brighter by 0.1 and 0.2. For 0x2c: 255 - (255 - 44) /
    // 1.1 = 63, which is 0x3f, and with 1.2 it is 79, 0x4f.
    const FlatButtonCase cases[] = {
        { 0xff2c2c2c, false, false, 0xff2c2c2c },
        { 0xff2c2c2c, true, false, 0xff3f3f3f },
        { 0xff2c2c2c, true, true, 0xff4f4f4f }, // held down wins over the highlight
        { 0xff4fd98a, false, false, 0xff4fd98a },
        { 0xff4fd98a, true, false, 0xff5fdc94 },
        { 0xff4fd98a, true, true, 0xff6cdf9d },
    };

    juce::Component& mouseTarget = button; // the handlers are public on Component
    for (const auto& c : cases)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (c.base));
        // An earlier case may have left the mouse over the button.
        mouseTarget.mouseExit (probe::mouseAt (button, 50, 15));
        if (c.mouseOver)
            mouseTarget.mouseEnter (probe::mouseAt (button, 50, 15));
        if (c.mouseDown)
            mouseTarget.mouseDown (probe::mouseAt (button, 50, 15, probe::leftButton, { 50, 15 }));

        const auto image = probe::snapshot (button);
        const auto fill = juce::Colour (c.expectedFill);
        SCOPED_TRACE (juce::String::toHexString ((juce::int64) c.base).toStdString()
                      + (c.mouseOver ? " over" : "") + (c.mouseDown ? " down" : ""));

        EXPECT_EQ (probe::pixel (image, 6, 15), probe::stored (fill)); // inside, left of the text
        EXPECT_EQ (probe::pixel (image, 0, 15), probe::stored (fill, { outline })); // left edge
        EXPECT_EQ (probe::pixel (image, 50, 29), probe::stored (fill, { outline })); // bottom edge
        EXPECT_EQ (probe::pixel (image, 0, 0), probe::pixel (image, 99, 29)); // rounded corners alike
        EXPECT_NE (probe::pixel (image, 0, 0), probe::stored (fill, { outline }));

        // Lets go, or the held state would carry over into the next case.
        mouseTarget.mouseUp (probe::mouseAt (button, 50, 15, {}, { 50, 15 }));
    }
}

TEST_F (FlatButtonTest, TextTakesTheColourOfTheToggleState)
{
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId).getARGB(), 0xffffffffu);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId).getARGB(), 0xffffffffu);

    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff0000));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff0000ff));

    const auto countTextPixels = [this] (bool toggleOn)
    {
        button.setToggleState (toggleOn, juce::dontSendNotification);
        const auto image = probe::snapshot (button);
        int red = 0, blue = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // Works while the fill keeps both channels at 0x80 or below; a lighter fill would
                // be counted as text.
                red += p.getRed() > 0x80 ? 1 : 0;
                blue += p.getBlue() > 0x80 ? 1 : 0;
            }
        return std::pair<int, int> (red, blue);
    };

    const auto [redOn, blueOn] = countTextPixels (true);
    EXPECT_GT (redOn, 10);
    EXPECT_EQ (blueOn, 0);

    const auto [redOff, blueOff] = countTextPixels (false);
    EXPECT_EQ (redOff, 0);
    EXPECT_GT (blueOff, 10);
}
