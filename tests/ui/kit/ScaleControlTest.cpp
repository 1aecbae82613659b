/*
 * Drives a 60 by 60 ScaleControl with built mouse events and checks its value, its reports, its
 * text and its pixels. A press sets the value from the height, and a drag then moves it relative
 * to that press. The fixture keeps the press height for the later drag and release events and
 * gathers what onValueChange passes in reports, so a test can tell a silent change from a notified
 * one. The drawing tests compare snapshots with colours stacked in the order they are painted.
 */
#include "ui/kit/ScaleControl.h"
#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TarnwickDesign;

namespace
{
const juce::Colour tileBackground (0x992c2c2c);
const juce::Colour outline (0xb24a4a4a);
const juce::Colour hoverOverlay (0x1affffff);

class ScaleControlTest : public ::testing::Test
{
protected:
    ScaleControlTest()
    {
        // At 60 high with a range of 0 to 1, a press at y gives 1 - y / 60: y 48 sets 0.2, y 30
        // sets 0.5.
        tile.setBounds (0, 0, 60, 60);
        tile.setVisible (true);
        tile.setRange (0.0f, 1.0f);
        tile.onValueChange = [this] (float v)
        { reports.push_back (v); };
    }

    void press (float y, juce::ModifierKeys mods = probe::leftButton)
    {
        // Drags are measured from here, so press has to come before dragTo.
        pressY = y;
        tile.mouseDown (probe::mouseAt (tile, 30.0f, y, mods, { 30.0f, y }));
    }

    void dragTo (float y, juce::ModifierKeys extra = {})
    {
        const auto mods = juce::ModifierKeys (probe::leftButton.getRawFlags() | extra.getRawFlags());
        tile.mouseDrag (probe::mouseAt (tile, 30.0f, y, mods, { 30.0f, pressY }));
    }

    void release() { tile.mouseUp (probe::mouseAt (tile, 30.0f, pressY, {}, { 30.0f, pressY })); }

    ScaleControl tile;
    std::vector<float> reports;
    float pressY = 0.0f;
};
} // namespace

TEST_F (ScaleControlTest, NewTileShowsFiftyPercent)
{
    ScaleControl fresh;
    EXPECT_FLOAT_EQ (fresh.getValue(), 0.5f);
    EXPECT_EQ (fresh.getValueText(), "50%");
}

TEST_F (ScaleControlTest, PressSetsThePressedHeightAndReportsOnlyAChange)
{
    tile.setValue (0.2f);
    ASSERT_TRUE (reports.empty());

    press (30.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.5f);
    EXPECT_EQ (reports, std::vector<float> { 0.5f });
    EXPECT_EQ (tile.getValueText(), "50%");
    release();

    press (30.0f); // lands on the present value
    EXPECT_EQ (reports.size(), 1u);
    release();

    press (0.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 1.0f);
    press (60.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.0f);
    EXPECT_EQ (reports.size(), 3u);
}

TEST_F (ScaleControlTest, OnlyTheLeftButtonStartsADrag)
{
    tile.setValue (0.2f);
    press (30.0f, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // dragTo sends the left button's flag even here, so it is the press that decides whether a
    // drag begins.
    dragTo (0.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.2f);
    EXPECT_TRUE (reports.empty());

    press (48.0f);
    release();
    // A drag still in force would give 0.2 + 48 / 200 = 0.44.
    dragTo (0.0f); // after the release
    EXPECT_FLOAT_EQ (tile.getValue(), 0.2f);
}

TEST_F (ScaleControlTest, DragMovesTheFullRangePer200PixelsOr1000WithShift)
{
    press (48.0f); // sets 0.2
    ASSERT_FLOAT_EQ (tile.getValue(), 0.2f);

    dragTo (-52.0f); // 100 pixels up
    EXPECT_FLOAT_EQ (tile.getValue(), 0.7f);
    EXPECT_EQ (tile.getValueText(), "70%");

    // The same place with shift: 100 / 1000 on top of the pressed 0.2. The sum starts from the
    // press, not from the 0.7 just reached.
    dragTo (-52.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.3f);

    dragTo (148.0f, juce::ModifierKeys::shiftModifier); // 100 pixels down, fine
    EXPECT_FLOAT_EQ (tile.getValue(), 0.1f);
    // One report for the press and one for each of the three drags.
    EXPECT_EQ (reports.size(), 4u);
}

TEST_F (ScaleControlTest, ReportsStopAtTheEndsOfTheRange)
{
    // Lands on the starting 0.5, so the press itself reports nothing.
    press (30.0f);
    dragTo (-1000.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 1.0f);
    dragTo (-2000.0f);
    dragTo (-3000.0f);
    EXPECT_EQ (reports, std::vector<float> { 1.0f });

    dragTo (5000.0f);
    dragTo (6000.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.0f);
    EXPECT_EQ (reports, (std::vector<float> { 1.0f, 0.0f }));
}

TEST_F (ScaleControlTest, AltSnapsToTheNearestQuarterAndTiesGoDown)
{
    // 0.125, 0.375 and 0.625 lie midway between two quarters and take the lower one; values
    // outside 0 to 1 end at the nearer limit.
    const std::pair<float, float> table[] = {
        { 0.6f, 0.5f },
        { 0.125f, 0.0f },
        { 0.9f, 1.0f },
        { 0.375f, 0.25f },
        { 0.625f, 0.5f },
        { 0.8f, 0.75f },
        { -0.3f, 0.0f },
        { 1.7f, 1.0f },
    };
    for (auto [in, out] : table)
        EXPECT_FLOAT_EQ (ScaleControl::snapToQuarter (in), out) << in;

    // Through the mouse: from 0.5, a drag to 0.125 snaps to 0, one to 0.9 to 1.
    press (30.0f);
    dragTo (105.0f, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.0f);
    // The unsnapped value is built from the press, 0.5 + 80 / 200 = 0.9, and snapped afterwards.
    dragTo (-50.0f, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (tile.getValue(), 1.0f);
    dragTo (10.0f, juce::ModifierKeys::altModifier); // 0.6
    EXPECT_FLOAT_EQ (tile.getValue(), 0.5f);
    EXPECT_EQ (reports, (std::vector<float> { 0.0f, 1.0f, 0.5f }));
}

TEST_F (ScaleControlTest, SetValueClampsAndNeverNotifies)
{
    tile.setValue (1.5f);
    EXPECT_FLOAT_EQ (tile.getValue(), 1.0f);
    tile.setValue (-2.0f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.0f);
    EXPECT_EQ (tile.getValueText(), "0%");

    tile.setRange (0.0f, 0.5f); // the value is left alone until the next set
    tile.setValue (0.999f);
    EXPECT_FLOAT_EQ (tile.getValue(), 0.5f);
    EXPECT_TRUE (reports.empty());
}

TEST_F (ScaleControlTest, TextFromValueReplacesThePercentage)
{
    // The percentage is cut, not rounded: 99.9 shows as 99.
    tile.setValue (0.999f);
    EXPECT_EQ (tile.getValueText(), "99%");

    // Maps 0 to 1 onto 1 to 127: 0.5 gives 1 + 63 = 64.
    tile.textFromValue = [] (float v)
    { return juce::String (1 + juce::roundToInt (v * 126.0f)); };
    tile.setValue (0.5f);
    EXPECT_EQ (tile.getValueText(), "64");

    press (0.0f);
    EXPECT_EQ (tile.getValueText(), "127");
}

TEST_F (ScaleControlTest, FillRisesFromTheBottomWithTwoPixelMargins)
{
    const auto accent = Colors::streamAccents[1];
    tile.setAccentColour (accent);
    tile.setValue (0.5f); // fill height 30: the accent covers rows 32 to 57

    // The drawn top is 60 - 30 + 2 = 32 and the last row is 60 - 2 - 1 = 57.
    auto image = probe::snapshot (tile);
    EXPECT_EQ (probe::pixel (image, 30, 31), probe::stored (tileBackground));
    EXPECT_EQ (probe::pixel (image, 30, 32), probe::stored (tileBackground, { accent }));
    EXPECT_EQ (probe::pixel (image, 30, 57), probe::stored (tileBackground, { accent }));
    EXPECT_EQ (probe::pixel (image, 30, 58), probe::stored (tileBackground));
    EXPECT_EQ (probe::pixel (image, 30, 59), probe::stored (tileBackground, { outline }));
    // Sideways the fill has no margin; the outline is painted over it.
    EXPECT_EQ (probe::pixel (image, 0, 45), probe::stored (tileBackground, { accent, outline }));

    // The two margins take 4 pixels, more than the 3.6 there are.
    tile.setValue (0.06f); // fill height 3.6: nothing drawn
    image = probe::snapshot (tile);
    EXPECT_EQ (probe::pixel (image, 30, 57), probe::stored (tileBackground));
    EXPECT_EQ (probe::pixel (image, 30, 58), probe::stored (tileBackground));

    tile.textFromValue = [] (float)
    { return juce::String(); }; // keep the top strip clear
    // The fill follows the place within the range: (20 - 10) / 10 is full height.
    tile.setRange (10.0f, 20.0f);
    tile.setValue (20.0f); // full: rows 2 to 57
    image = probe::snapshot (tile);
    EXPECT_EQ (probe::pixel (image, 30, 1), probe::stored (tileBackground));
    EXPECT_EQ (probe::pixel (image, 30, 2), probe::stored (tileBackground, { accent }));
    EXPECT_EQ (probe::pixel (image, 30, 57), probe::stored (tileBackground, { accent }));
}

TEST_F (ScaleControlTest, HoverOverlayShowsOnlyWhileNotDragging)
{
    const auto accent = Colors::streamAccents[0];
    tile.setValue (0.5f);
    auto& repaints = probe::RepaintCounter::attachTo (tile);

    tile.mouseEnter (probe::mouseAt (tile, 30, 45));
    EXPECT_GT (repaints.count, 0);
    EXPECT_EQ (probe::pixel (probe::snapshot (tile), 30, 45), probe::stored (tileBackground, { accent, hoverOverlay }));
    EXPECT_EQ (probe::pixel (probe::snapshot (tile), 5, 10), probe::stored (tileBackground, { hoverOverlay }));

    // Sets 0.5 again, so the overlay is the one thing that changes between the pictures.
    press (30.0f);
    EXPECT_EQ (probe::pixel (probe::snapshot (tile), 30, 45), probe::stored (tileBackground, { accent }));
    // The mouse is still over the tile, so the overlay comes back.
    release();
    EXPECT_EQ (probe::pixel (probe::snapshot (tile), 30, 45), probe::stored (tileBackground, { accent, hoverOverlay }));

    const auto before = repaints.count;
    tile.mouseExit (probe::mouseAt (tile, 30, 70));
    EXPECT_GT (repaints.count, before);
    EXPECT_EQ (probe::pixel (probe::snapshot (tile), 30, 45), probe::stored (tileBackground, { accent }));
}

TEST_F (ScaleControlTest, ValueLabelIsAStripAtTheTop)
{
    ASSERT_EQ (tile.getNumChildComponents(), 1);
    auto* label = dynamic_cast<juce::Label*> (tile.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 2, 56, 16));
    EXPECT_FALSE (label->isEditableOnSingleClick());
    EXPECT_FALSE (label->isEditableOnDoubleClick());
    EXPECT_EQ (label->getJustificationType().getFlags(), juce::Justification::centred);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);

    // Width 10 less 2 on each side is 6; with a height of 3 no room is left, and the label gets 0,
    // not a negative height.
    tile.setSize (10, 3);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (2, 2, 6, 0));
}
