/*
 * Checks the mute, solo and trash buttons by putting them into a mouse and toggle state and
 * reading single pixels of a snapshot. setMouse first clears the old state, so the cases of a
 * table can run on one button in sequence. Mute and solo share one check routine and differ in
 * their tables and letters; the trash button ignores its toggle state and has its icon geometry
 * tested apart from the drawing. Expected edges and icons are given as colours stacked over the
 * fill in painting order.
 */
#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"
#include "ui/kit/MuteButton.h"
#include "ui/kit/SoloButton.h"
#include "ui/kit/TrashButton.h"

#include <gtest/gtest.h>

#include <memory>

using namespace TarnwickDesign;

namespace
{
const juce::Colour outline (0xb24a4a4a);

enum class Mouse
{
    away,
    over,
    down
};

// Puts a visible button into a mouse state with built events, as a user would.
void setMouse (juce::Button& button, Mouse m)
{
    juce::Component& b = button; // the handlers are public on Component
    const auto centre = b.getLocalBounds().getCentre().toFloat();
    // Up and then exit bring the button back to rest, whatever the last case left behind.
    b.mouseUp (probe::mouseAt (b, centre.x, centre.y, {}, centre));
    b.mouseExit (probe::mouseAt (b, centre.x, centre.y));
    // A press is sent after an enter, as a real mouse gets onto the button before it presses.
    if (m != Mouse::away)
        b.mouseEnter (probe::mouseAt (b, centre.x, centre.y));
    if (m == Mouse::down)
        b.mouseDown (probe::mouseAt (b, centre.x, centre.y, probe::leftButton, centre));
}

/** How many opaque pixels in the letter's area have (nearly) the given colour. */
int pixelsOfColour (const juce::Image& image, juce::Colour colour)
{
    int found = 0;
    // Margins of 4 rows and 6 columns keep the edge pixels out of the count.
    for (int y = 4; y < image.getHeight() - 4; ++y)
        for (int x = 6; x < image.getWidth() - 6; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Within 12 per channel, so the slightly blended pixels of a glyph still count.
            const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 12; };
            // A fill with alpha 0x99 stays below the limit of 0xc0 and is not taken for the
            // letter.
            found += p.getAlpha() > 0xc0 && near (p.getRed(), colour.getRed()) && near (p.getGreen(), colour.getGreen())
                             && near (p.getBlue(), colour.getBlue())
                         ? 1
                         : 0;
        }
    return found;
}

// One row of a state table. Colours are ARGB; the outline is expected blended over the fill, the
// letter as it stands.
struct ToggleCase
{
    bool on;
    Mouse mouse;
    juce::uint32 fill;
    juce::uint32 outline;
    juce::uint32 letter;
};

// Off, the buttons are lighter squares than the row (0xff2c2c2c) with a light letter,
// so they read as buttons; on, the letter follows the kit's contrast rule.
constexpr juce::uint32 offFill = 0xff3a3a3a, offHover = 0xff474747, offOutline = 0xff5a5a5a, offLetter = 0xffd0d0d0;
} // namespace

TEST (VoiceToggleButtons, MuteAndSoloFollowTheirStateTable)
{
    const auto red = Colors::error.getARGB();
    const auto green = Colors::success.getARGB();

    const auto white = Colors::primaryText.getARGB();
    const auto dark = Colors::darkText.getARGB();
    // When on, the fill is the state colour at alpha 0x99 and the mouse changes nothing; when off,
    // being over it or holding it down gives the same lighter fill.
    const ToggleCase muteCases[] = {
        { true, Mouse::away, 0x99d96b6b, red, white },
        { true, Mouse::over, 0x99d96b6b, red, white },
        { false, Mouse::over, offHover, offOutline, offLetter },
        { false, Mouse::down, offHover, offOutline, offLetter }, // held down looks highlighted
        { false, Mouse::away, offFill, offOutline, offLetter },
    };
    const ToggleCase soloCases[] = {
        { true, Mouse::away, 0x994fd98a, green, dark }, // white would not read on the light green
        { true, Mouse::down, 0x994fd98a, green, dark },
        { false, Mouse::over, offHover, offOutline, offLetter },
        { false, Mouse::away, offFill, offOutline, offLetter },
    };

    // The table is taken as auto&, which keeps its array size: mute has five rows, solo four.
    const auto check = [] (juce::Button& button, const auto& cases)
    {
        button.setBounds (0, 0, 30, 24);
        button.setVisible (true);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.on ? "on" : "off") + " mouse " + juce::String ((int) c.mouse));
            button.setToggleState (c.on, juce::dontSendNotification);
            setMouse (button, c.mouse);
            const auto image = probe::snapshot (button);

            EXPECT_EQ (probe::pixel (image, 3, 12), probe::stored (juce::Colour (c.fill)));
            EXPECT_EQ (probe::pixel (image, 0, 12), probe::stored (juce::Colour (c.fill), { juce::Colour (c.outline) }));
            EXPECT_EQ (probe::pixel (image, 15, 23), probe::stored (juce::Colour (c.fill), { juce::Colour (c.outline) }));

            EXPECT_GT (pixelsOfColour (image, juce::Colour (c.letter)), 4);
        }
    };

    MuteButton mute;
    check (mute, muteCases);
    SoloButton solo;
    check (solo, soloCases);
    // The letters are drawn although the names are empty.
    EXPECT_TRUE (mute.getName().isEmpty());
    EXPECT_TRUE (solo.getName().isEmpty());
}

TEST (VoiceToggleButtons, MuteAndSoloDrawTheirOwnLetters)
{
    MuteButton mute;
    SoloButton solo;
    mute.setSize (30, 24);
    solo.setSize (30, 24);

    // Same state, same size: only the letter differs between them.
    const auto m = probe::snapshot (mute);
    const auto s = probe::snapshot (solo);
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 30; ++x)
            differing += probe::pixel (m, x, y) != probe::pixel (s, x, y) ? 1 : 0;

    EXPECT_GT (differing, 5);
    EXPECT_EQ (probe::pixel (m, 3, 12), probe::pixel (s, 3, 12));
}

TEST (TrashButton, BinGeometryIsInsetByAQuarterOfTheWidth)
{
    const auto expectRect = [] (juce::Rectangle<float> r, float x, float y, float w, float h)
    {
        EXPECT_NEAR (r.getX(), x, 1.0e-4f);
        EXPECT_NEAR (r.getY(), y, 1.0e-4f);
        EXPECT_NEAR (r.getWidth(), w, 1.0e-4f);
        EXPECT_NEAR (r.getHeight(), h, 1.0e-4f);
    };

    // The inset is 24 / 4 = 6, leaving a 12 by 12 area at (6, 6). The body starts 0.15 of it in
    // and 0.3 down: 6 + 1.8 = 7.8 and 6 + 3.6 = 9.6, with a size of 0.7 * 12 by 0.6 * 12.
    const auto square = TrashButton::binShapeFor (24.0f, 24.0f);
    expectRect (square.body, 7.8f, 9.6f, 8.4f, 7.2f);
    expectRect (square.lid, 6.96f, 7.16f, 10.08f, 1.44f);
    expectRect (square.handle, 10.32f, 5.2f, 3.36f, 0.96f);

    // Narrower than high: inset 4 on every side, icon area 8 by 22.
    const auto narrow = TrashButton::binShapeFor (16.0f, 30.0f);
    // The same shares of 8 by 22: x 4 + 1.2, y 4 + 6.6, size 5.6 by 13.2.
    expectRect (narrow.body, 5.2f, 10.6f, 5.6f, 13.2f);

    // The inset of 0.5 on both sides would make the height -1; it ends at 0.
    const auto tiny = TrashButton::binShapeFor (2.0f, 0.0f); // no height: empty parts, no crash
    EXPECT_FLOAT_EQ (tiny.body.getHeight(), 0.0f);
}

TEST (TrashButton, TurnsRedUnderTheMouseAndDarkRedWhilePressed)
{
    TrashButton trash;
    trash.setBounds (0, 0, 24, 24);
    trash.setVisible (true);
    EXPECT_TRUE (trash.getName().isEmpty());

    const auto red = Colors::error;
    const juce::Colour grey (0xffaaaaaa);

    struct Case
    {
        Mouse mouse;
        juce::Colour fill, edge, icon;
    } cases[] = {
        { Mouse::away, juce::Colour (0xff2c2c2c), outline, grey },
        { Mouse::over, juce::Colour (0x4cd96b6b), red, red },
        { Mouse::down, juce::Colour (0xff904747), red, red },
    };

    for (bool toggled : { false, true }) // the toggle state is ignored
    {
        trash.setToggleState (toggled, juce::dontSendNotification);
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("mouse " + std::to_string ((int) c.mouse) + (toggled ? " toggled" : ""));
            setMouse (trash, c.mouse);
            const auto image = probe::snapshot (trash);

            EXPECT_EQ (probe::pixel (image, 3, 12), probe::stored (c.fill));
            EXPECT_EQ (probe::pixel (image, 0, 12), probe::stored (c.fill, { c.edge }));
            // The body covers x 7.8 to 16.2 and y 9.6 to 16.8, and the lid starts at x 6.96, which
            // places the four points below.
            EXPECT_EQ (probe::pixel (image, 12, 13), probe::stored (c.fill, { c.icon })); // body
            EXPECT_EQ (probe::pixel (image, 9, 15), probe::stored (c.fill, { c.icon })); // body, lower left
            EXPECT_EQ (probe::pixel (image, 12, 18), probe::stored (c.fill)); // under the body
            EXPECT_EQ (probe::pixel (image, 5, 8), probe::stored (c.fill)); // left of the lid
        }
    }
}
