/*
 * Checks the small step view of a voice: bar heights, fading, outlines, hover read-out and which
 * areas are repainted. The fixture's voice is plain data that a test changes directly. A snapshot
 * paints from its present contents, while refresh or timerCallback compares them with what was
 * last shown and asks for repaints where they differ. Colours are compared as layers stacked on
 * the background in painting order. The last test swaps the plain voice for one of a running
 * engine, driven by the fixture's clock and read under the engine's lock.
 */
#include "ui/voices/MiniVoiceVisualizer.h"
#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"

#include "support/EngineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// The other layers are blended over this, so an expected pixel lists it first.
const juce::Colour background (0x992c2c2c);
const juce::Colour stub (0x4c4a4a4a);
const juce::Colour currentOutline (0xccffffff);
const juce::Colour hoverOutline (0x66ffffff);
const juce::Colour readoutBox (0xee000000);

// The view of a 1648-pixel row: 468 by 110; with 16 steps each is 29.25 wide and
// its bar starts 2 pixels in. Steps 0, 4, 8 and 12 start on whole pixels.
constexpr int width = 468;
constexpr int height = 110;

// Step 4 starts at 4 * 29.25 + 2 = 119; the 2 is half of the 4-pixel gap between bars.
float barLeft (int step, int steps = 16) { return (float) step * ((float) width / (float) steps) + 2.0f; }
// 12 is about half of a 25.25-pixel bar, so with 16 steps the column is clear of edges and
// outlines.
int barCentre (int step, int steps = 16) { return (int) (barLeft (step, steps) + 12.0f); }

class MiniVoiceVisualizerTest : public ::testing::Test
{
protected:
    MiniVoiceVisualizerTest()
    {
        view.setBounds (0, 0, width, height);
        view.setVisible (true);
        voice.sequenceLength = 16;
        voice.currentStep = 0;
        view.setVoice (&voice, lock);
    }

    // The expected bar colour: the accent's hue and saturation, brightness from 0.5 up to 1 by
    // velocity, and alpha by distance from the current step. Velocity 100 gives 0.5 + 0.5 * 100 /
    // 127 = 0.894 and is what an untouched voice shows.
    juce::Colour bar (juce::uint8 alpha, int velocity = 100) const
    {
        const auto accent = TarnwickDesign::Colors::streamAccents[0];
        return juce::Colour (accent.getHue(), accent.getSaturation(), 0.5f + 0.5f * ((float) velocity / 127.0f), alpha);
    }

    void hoverAt (int x) { view.mouseMove (probe::mouseAt (view, (float) x, 50.0f)); }

    // Lock and voice stand before the view, so they outlive it: setVoice hands the view a pointer
    // to the voice together with the lock.
    juce::CriticalSection lock;
    Voice voice;
    MiniVoiceVisualizer view;
};

// Stops at the first wrong pixel, so a bad picture gives one message instead of tens of thousands.
// toRow is not included.
bool allPixelsAre (const juce::Image& image, const std::string& stored, int fromRow = 0, int toRow = height)
{
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (probe::pixel (image, x, y) != stored)
            {
                ADD_FAILURE() << "pixel " << x << ", " << y << " is " << probe::pixel (image, x, y);
                return false;
            }
    return true;
}
} // namespace

TEST_F (MiniVoiceVisualizerTest, WithoutAVoiceOrStepsOnlyTheBackgroundShows)
{
    MiniVoiceVisualizer empty;
    empty.setBounds (0, 0, width, height);
    empty.mouseMove (probe::mouseAt (empty, 100, 50));
    EXPECT_EQ (empty.getHoveredStep(), -1);
    EXPECT_TRUE (empty.getReadoutText().isEmpty());
    EXPECT_TRUE (allPixelsAre (probe::snapshot (empty), probe::stored (background)));

    hoverAt (100);
    ASSERT_EQ (view.getHoveredStep(), 3);

    // The hovered step is still 3 from above, so a length without steps must silence the read-out
    // by itself; a negative length counts like 0.
    for (int length : { 0, -5 })
    {
        voice.sequenceLength = length;
        EXPECT_TRUE (view.getReadoutText().isEmpty());
        EXPECT_TRUE (allPixelsAre (probe::snapshot (view), probe::stored (background)));
    }
}

TEST_F (MiniVoiceVisualizerTest, BarHeightsSpanTenToNinetyPercentOfThePitchRange)
{
    for (int i = 0; i < 32; ++i)
        voice.sequence[(size_t) i] = 60 + (i % 4) * 4; // 60, 64, 68, 72, ...
    // If it counted, the range would be 60 to 127 and the bar of step 11 would be about 27 pixels
    // high instead of 99.
    voice.sequence[20] = 127; // past the length: ignored
    // Steps 8 to 11 are more than two steps away from step 1, so they share the lowest alpha, 102.
    voice.currentStep = 1;

    const auto image = probe::snapshot (view);
    const auto faded = probe::stored (background, { bar (102) });

    // Step 8 holds the lowest note: 11 pixels high.
    EXPECT_EQ (probe::pixel (image, barCentre (8), 98), probe::stored (background));
    EXPECT_EQ (probe::pixel (image, barCentre (8), 99), faded);
    EXPECT_EQ (probe::pixel (image, barCentre (8), 109), faded);

    // Step 11 the highest: 99 pixels high.
    EXPECT_EQ (probe::pixel (image, barCentre (11), 10), probe::stored (background));
    EXPECT_EQ (probe::pixel (image, barCentre (11), 11), faded);

    // Step 9, a third of the range up: 4 / 12 * 88 + 11 = 40.3 pixels.
    EXPECT_EQ (probe::pixel (image, barCentre (9), 68), probe::stored (background));
    // The top lies at 110 - 40.3 = 69.7, so row 69 is covered in part and is left out.
    EXPECT_EQ (probe::pixel (image, barCentre (9), 70), faded);

    // 25.25-pixel bars with 4 pixels between them: step 8 ends at 261.25, step 9 starts at 265.25.
    EXPECT_EQ (probe::pixel (image, 260, 105), faded);
    // Columns 261 and 265 hold partly covered edges and are not tested.
    for (int x : { 262, 263, 264 })
        EXPECT_EQ (probe::pixel (image, x, 105), probe::stored (background)) << x;
    EXPECT_EQ (probe::pixel (image, 266, 105), faded);
}

TEST_F (MiniVoiceVisualizerTest, EqualNotesAllStandAtTenPercent)
{
    // Lowest and highest note are the same, so the range is 0; the bars take the lowest height, 11
    // pixels.
    std::fill (voice.sequence.begin(), voice.sequence.end(), 67);
    voice.currentStep = 5;
    const auto image = probe::snapshot (view);

    for (int step = 0; step < 16; ++step)
    {
        EXPECT_EQ (probe::pixel (image, barCentre (step), 98), probe::stored (background)) << step;
        EXPECT_NE (probe::pixel (image, barCentre (step), 99), probe::stored (background)) << step;
    }
}

TEST_F (MiniVoiceVisualizerTest, GatedOffStepsAreStubsThatAreNeverOutlined)
{
    voice.sequence[0] = 60;
    voice.sequence[1] = 72;
    voice.sequence[3] = 120; // gated off: leaves the pitch range alone
    voice.gatePattern[3] = false;
    voice.gatePattern[4] = false;
    // The current step is itself gated off, which is where an outline would show.
    voice.currentStep = 4;

    const auto image = probe::snapshot (view);
    const auto stubPixel = probe::stored (background, { stub });

    for (int step : { 3, 4 })
    {
        EXPECT_EQ (probe::pixel (image, barCentre (step), 103), probe::stored (background)) << step;
        // A stub is 4 pixels high and ends 2 pixels above the bottom.
        for (int y = 104; y < 108; ++y)
            EXPECT_EQ (probe::pixel (image, barCentre (step), y), stubPixel) << step << ", " << y;
        EXPECT_EQ (probe::pixel (image, barCentre (step), 108), probe::stored (background)) << step;
    }
    EXPECT_EQ (probe::pixel (image, 119, 105), stubPixel); // the current step's left edge: no outline

    // Were 120 part of the range, 72 would stand at 12 / 60 * 88 + 11 = 28.6 pixels instead of 99.
    EXPECT_EQ (probe::pixel (image, barCentre (1), 10), probe::stored (background)); // 72 is the top
    EXPECT_NE (probe::pixel (image, barCentre (1), 11), probe::stored (background));
}

TEST_F (MiniVoiceVisualizerTest, WithEveryGateOffOnlyStubsAreDrawn)
{
    std::fill (voice.gatePattern.begin(), voice.gatePattern.end(), false);
    const auto image = probe::snapshot (view);

    // Together the two checks leave out rows 104 to 107, where the stubs are.
    EXPECT_TRUE (allPixelsAre (image, probe::stored (background), 0, 104));
    EXPECT_TRUE (allPixelsAre (image, probe::stored (background), 108, height));
    EXPECT_EQ (probe::pixel (image, 2, 105), probe::stored (background, { stub })); // step 0, current
}

TEST_F (MiniVoiceVisualizerTest, BarsFadeWithDistanceFromTheCurrentStep)
{
    // Step, current step, alpha: 255 falls by a fifth, 51, per step of distance and stops at 102
    // from three steps on. With the current step at -1, step 0 is one step away.
    const std::tuple<int, int, juce::uint8> alphas[] = {
        { 5, 5, 255 },
        { 4, 5, 204 },
        { 6, 5, 204 },
        { 3, 5, 153 },
        { 8, 5, 102 },
        { 9, 5, 102 },
        { 31, 5, 102 },
        { 0, -1, 204 },
        { 1, -1, 153 },
        { 2, -1, 102 },
        { 3, -1, 102 },
    };
    for (auto [step, current, alpha] : alphas)
        EXPECT_EQ (MiniVoiceVisualizer::stepAlpha (step, current), alpha) << step << " from " << current;

    // Stopped at step 0: step 0 outlined in white, steps 1 to 3 at 0.8, 0.6, 0.4.
    auto image = probe::snapshot (view);
    EXPECT_EQ (probe::pixel (image, barCentre (0), 105), probe::stored (background, { bar (255) }));
    EXPECT_EQ (probe::pixel (image, 2, 105), probe::stored (background, { bar (255), currentOutline }));
    // The outline covers x 2 to 3.5, so column 3 is half outline and matches neither colour.
    EXPECT_NE (probe::pixel (image, 3, 105), probe::stored (background, { bar (255) })); // 1.5 pixels thick
    EXPECT_NE (probe::pixel (image, 3, 105), probe::stored (background, { bar (255), currentOutline }));
    EXPECT_EQ (probe::pixel (image, barCentre (1), 105), probe::stored (background, { bar (204) }));
    EXPECT_EQ (probe::pixel (image, barCentre (2), 105), probe::stored (background, { bar (153) }));
    EXPECT_EQ (probe::pixel (image, barCentre (3), 105), probe::stored (background, { bar (102) }));
    EXPECT_EQ (probe::pixel (image, barCentre (12), 105), probe::stored (background, { bar (102) }));

    // Before the first step (-1) nothing is outlined.
    voice.currentStep = -1;
    image = probe::snapshot (view);
    // Step 0 is drawn as a neighbour of -1, at 204.
    EXPECT_EQ (probe::pixel (image, 2, 105), probe::stored (background, { bar (204) }));
}

TEST_F (MiniVoiceVisualizerTest, NoOutlineWhileTheCurrentStepLiesPastTheLength)
{
    // The bars still fade by distance from 20: step 15 is 5 away, so it gets 102 as well.
    voice.currentStep = 20;
    const auto image = probe::snapshot (view);

    for (int step : { 0, 4, 8, 12 })
        EXPECT_EQ (probe::pixel (image, (int) barLeft (step), 105), probe::stored (background, { bar (102) })) << step;
    EXPECT_EQ (probe::pixel (image, barCentre (15), 105), probe::stored (background, { bar (102) }));
}

TEST_F (MiniVoiceVisualizerTest, VelocitySetsTheBrightnessAndPitchNeverTheHue)
{
    voice.sequence[2] = 48;
    voice.sequence[9] = 84;
    const auto accent = TarnwickDesign::Colors::streamAccents[0];

    for (auto [velocity, brightness] : { std::pair (1, 0.504f), std::pair (100, 0.894f), std::pair (127, 1.0f) })
    {
        voice.velocity = velocity;
        const auto image = probe::snapshot (view);
        // Step 0 is the current step with alpha 255, so its pixel can be read back as the bar's
        // own colour, without the background mixed in.
        const auto current = image.getPixelAt (barCentre (0), 105);

        EXPECT_NEAR (current.getBrightness(), brightness, 0.004f) << velocity;
        EXPECT_NEAR (current.getHue(), accent.getHue(), 0.01f) << velocity;
        EXPECT_NEAR (current.getSaturation(), accent.getSaturation(), 0.01f) << velocity;
        EXPECT_EQ (probe::pixel (image, barCentre (0), 105), probe::stored (bar (255, velocity)));

        // Steps 5 and 9 fade alike; different pitches, the same colour.
        EXPECT_EQ (probe::pixel (image, barCentre (5), 105), probe::pixel (image, barCentre (9), 105));
    }
    EXPECT_EQ (bar (255, 127).getRed(), 0xb3); // the accent's hue and saturation at full brightness
    EXPECT_EQ (bar (255, 127).getGreen(), 0xff);
}

TEST_F (MiniVoiceVisualizerTest, HoveringRepaintsOnlyWhenTheStepChanges)
{
    // Far from steps 3 and 4, so both stay at alpha 102 and the hover outline is what differs.
    voice.currentStep = 9;
    auto& repaints = probe::RepaintCounter::attachTo (view);

    hoverAt (100); // step 3
    EXPECT_EQ (view.getHoveredStep(), 3);
    EXPECT_EQ (repaints.count, 1);
    hoverAt (110);
    EXPECT_EQ (repaints.count, 1);

    hoverAt (120); // step 4
    EXPECT_EQ (view.getHoveredStep(), 4);
    EXPECT_EQ (repaints.count, 2);

    auto image = probe::snapshot (view);
    EXPECT_EQ (probe::pixel (image, 119, 105), probe::stored (background, { bar (102), hoverOutline }));
    EXPECT_EQ (probe::pixel (image, 120, 105), probe::stored (background, { bar (102) })); // 1 pixel thick
    // The outline has left step 3. Its bar begins at 89.75, so column 90 is the first one fully
    // covered.
    EXPECT_EQ (probe::pixel (image, (int) barLeft (3) + 1, 105), probe::stored (background, { bar (102) }));

    // 508 / 29.25 = 17.4, past step 15, which leaves the hovered step as it was.
    hoverAt (width + 40); // maps past the last step: unchanged
    EXPECT_EQ (view.getHoveredStep(), 4);
    EXPECT_EQ (repaints.count, 2);

    // Painting reads the voice itself, so the picture follows without a refresh.
    voice.currentStep = 4; // the current step's white outline wins
    image = probe::snapshot (view);
    EXPECT_EQ (probe::pixel (image, 119, 105), probe::stored (background, { bar (255), currentOutline }));

    view.mouseExit (probe::mouseAt (view, -5, 50));
    EXPECT_EQ (view.getHoveredStep(), -1);
    EXPECT_EQ (repaints.count, 3);
    EXPECT_TRUE (view.getReadoutText().isEmpty());
    // Nothing is hovered any more, so leaving twice asks for no further repaint.
    view.mouseExit (probe::mouseAt (view, -5, 50));
    EXPECT_EQ (repaints.count, 3);

    voice.currentStep = 9;
    image = probe::snapshot (view);
    EXPECT_EQ (probe::pixel (image, 119, 105), probe::stored (background, { bar (102) }));
    EXPECT_EQ (probe::pixel (image, 6, 13), probe::pixel (image, 6, 30)); // no read-out box
}

TEST_F (MiniVoiceVisualizerTest, ReadOutNamesTheHoveredNoteAndStep)
{
    voice.sequenceLength = 8;
    voice.sequence[0] = 61;
    // With 8 steps each is 58.5 wide, so x 10 is step 0; the text counts from 1.
    view.mouseMove (probe::mouseAt (view, 10, 50));
    EXPECT_EQ (view.getReadoutText(), "C#3 (1/8)");

    voice.sequenceLength = 16;
    std::fill (voice.gatePattern.begin(), voice.gatePattern.end(), false);
    // Step 4 keeps its starting note 60, and the closed gate adds [OFF].
    hoverAt (120);
    const juce::String text ("C3 (5/16) [OFF]");
    EXPECT_EQ (view.getReadoutText(), text);

    // The box is the text's width plus 16, 18 high, at (4, 4).
    const auto boxWidth = juce::Font (11.0f, juce::Font::plain).getStringWidth (text) + 16;
    const auto image = probe::snapshot (view);
    const auto box = probe::stored (background, { readoutBox });
    EXPECT_EQ (probe::pixel (image, 6, 13), box);
    // Tested just inside and just outside the right edge, as the width depends on the font.
    EXPECT_EQ (probe::pixel (image, 4 + boxWidth - 3, 13), box);
    EXPECT_EQ (probe::pixel (image, 4 + boxWidth + 1, 13), probe::stored (background));
    EXPECT_EQ (probe::pixel (image, 6, 2), probe::stored (background));
    EXPECT_EQ (probe::pixel (image, 6, 23), probe::stored (background));

    // All gates are off, so no bar can reach these rows and a bright pixel here is text.
    bool whiteText = false;
    for (int x = 4; x < 4 + boxWidth; ++x)
        for (int y = 4; y < 22; ++y)
            whiteText = whiteText || image.getPixelAt (x, y).getBrightness() > 0.9f;
    EXPECT_TRUE (whiteText);

    // A length past the pattern's 32 steps: a step beyond them counts as on, its note as 60.
    voice.sequenceLength = 34;
    // Every stored note is 70 and every gate is off by now, so C3 without [OFF] can come from
    // neither pattern. At 468 / 34 = 13.8 per step, x 466 is step 33.
    voice.sequence.fill (70);
    view.mouseMove (probe::mouseAt (view, width - 2, 50));
    EXPECT_EQ (view.getReadoutText(), "C3 (34/34)");
}

TEST_F (MiniVoiceVisualizerTest, NoteNamesPutMiddleCAtC3)
{
    // The octave is note / 12 - 2: 127 / 12 = 10 gives 8, and the remainder 7 is G. Numbers
    // outside 0 to 127 have no name.
    const std::pair<int, const char*> names[] = {
        { 60, "C3" },
        { 61, "C#3" },
        { 0, "C-2" },
        { 11, "B-2" },
        { 127, "G8" },
        { 70, "A#3" },
        { 128, "" },
        { -1, "" },
    };
    for (auto [note, name] : names)
        EXPECT_EQ (MiniVoiceVisualizer::noteName (note), juce::String (name)) << note;
}

TEST_F (MiniVoiceVisualizerTest, StepsNarrowerThanTheirGapsDrawNothingButTheReadOutWorks)
{
    // A bar would be 2.5 - 4 = -1.5 wide.
    view.setBounds (0, 0, 40, height); // 2.5 pixels per step
    voice.gatePattern[7] = false;
    EXPECT_TRUE (allPixelsAre (probe::snapshot (view), probe::stored (background)));

    // 10 / 2.5 = 4, the fifth step; hovering does not depend on a bar being there.
    view.mouseMove (probe::mouseAt (view, 10, 50));
    EXPECT_EQ (view.getReadoutText(), "C3 (5/16)");
    EXPECT_EQ (probe::pixel (probe::snapshot (view), 6, 13), probe::stored (background, { readoutBox }));
}

// The whole width and height of steps first..last of 16 (29.25 pixels each).
juce::Rectangle<int> stepsArea (int first, int last)
{
    // Rounded outwards to whole pixels: step 10 spans 292.5 to 321.75, which gives 292 to 322.
    const auto left = (int) std::floor ((float) first * (float) width / 16.0f);
    const auto right = (int) std::ceil ((float) (last + 1) * (float) width / 16.0f);
    return { left, 0, right - left, height };
}

/** The steps (of 16) in which some pixel differs between two pictures of the view;
    fails for a changed pixel outside every one of the areas.
*/
std::vector<int> stepsThatChanged (const juce::Image& before, const juce::Image& after, const std::vector<juce::Rectangle<int>>& areas)
{
    std::vector<int> steps;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (probe::pixel (before, x, y) != probe::pixel (after, x, y))
            {
                const auto inside = std::any_of (areas.begin(), areas.end(), [x, y] (auto& r)
                                                 { return r.contains (x, y); });
                EXPECT_TRUE (inside) << "pixel " << x << ", " << y << " changed outside the repainted areas";
                // 29.25 pixels per step: x 292 is step 9 and x 293 is step 10.
                const auto step = (int) ((float) x / ((float) width / 16.0f));
                if (std::find (steps.begin(), steps.end(), step) == steps.end())
                    steps.push_back (step);
            }
    std::sort (steps.begin(), steps.end());
    return steps;
}

TEST_F (MiniVoiceVisualizerTest, AStepOrANoteRepaintsOnlyTheBarsThatChanged)
{
    for (int i = 0; i < 32; ++i)
        voice.sequence[(size_t) i] = 60 + (i % 5) * 3; // 60 .. 72
    voice.currentStep = 6;
    // Brings what the view remembers up to date before counting starts.
    view.refresh();
    auto& repaints = probe::RepaintCounter::attachTo (view);

    // A small change and what it may cost. areas holds the repainted areas from left to right,
    // changedSteps the steps whose pixels must differ. Changes stay in the voice for the cases
    // after.
    struct Case
    {
        const char* what;
        int fromStep;
        std::function<void()> change;
        std::vector<juce::Rectangle<int>> areas;
        std::vector<int> changedSteps;
    };

    // The note and gate cases leave the range at 60 to 72: steps 0 and 5 still hold 60, and steps
    // 4, 9 and 14 hold 72. A changed end of the range would move the other bars too.
    const std::vector<Case> cases {
        // The fading reaches two bars either side: 4 and 5 dim, 6 loses its outline,
        // 7 gains one, 8 and 9 brighten.
        { "one step on", 6, [this]
          { voice.currentStep = 7; },
          { stepsArea (4, 9) },
          { 4, 5, 6, 7, 8, 9 } },
        { "the same step", 7, [] {}, {}, {} },
        { "from the last step to the first", 15, [this]
          { voice.currentStep = 0; },
          { stepsArea (0, 2), stepsArea (13, 15) },
          { 0, 1, 2, 13, 14, 15 } },
        { "a note within the range", 0, [this]
          { voice.sequence[10] = 61; },
          { stepsArea (10, 10) },
          { 10 } },
        { "a gate", 0, [this]
          { voice.gatePattern[11] = false; },
          { stepsArea (11, 11) },
          { 11 } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Settles on the starting step first and clears the list after that, so the areas come
        // from the change alone.
        voice.currentStep = c.fromStep;
        view.refresh();
        const auto before = probe::snapshot (view);
        repaints.areas.clear();
        c.change();
        view.refresh();
        const auto after = probe::snapshot (view);

        // The steps' whole widths, from above their bars to the bottom; every changed
        // pixel lies inside, and each of those steps has one.
        std::vector<juce::Rectangle<int>> sorted (repaints.areas);
        std::sort (sorted.begin(), sorted.end(), [] (auto& l, auto& r)
                   { return l.getX() < r.getX(); });
        // A different count could make the loop index past the end of c.areas.
        ASSERT_EQ (sorted.size(), c.areas.size());
        for (size_t i = 0; i < sorted.size(); ++i)
        {
            EXPECT_EQ (sorted[i].getHorizontalRange(), c.areas[i].getHorizontalRange());
            EXPECT_EQ (sorted[i].getBottom(), height);
            EXPECT_GT (sorted[i].getY(), 0); // no bar here reaches the top
        }
        EXPECT_EQ (stepsThatChanged (before, after, repaints.areas), c.changedSteps);
    }

    // What moves every bar repaints the whole view.
    const std::vector<std::pair<const char*, std::function<void()>>> wholeView {
        { "a note past the range", [this]
          { voice.sequence[3] = 90; } },
        { "the velocity", [this]
          { voice.velocity = 40; } },
        { "the length", [this]
          { voice.sequenceLength = 12; } },
    };

    // The changes add up here too: 90 becomes the new top of the range, and 12 steps make wider
    // bars.
    for (auto& [what, change] : wholeView)
    {
        SCOPED_TRACE (what);
        repaints.areas.clear();
        change();
        view.refresh();
        EXPECT_EQ (repaints.areas, std::vector<juce::Rectangle<int>> { view.getLocalBounds() });
    }
}

TEST_F (MiniVoiceVisualizerTest, TheTimerRunsOnlyWhileTheTransportRuns)
{
    EXPECT_FALSE (view.isTimerRunning()); // a stopped transport moves nothing
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    auto& repaints = probe::RepaintCounter::attachTo (view);

    view.setTransportRunning (true);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.getTimerInterval(), 33);
    view.setTransportRunning (true);
    EXPECT_EQ (view.getTimerInterval(), 33);

    // Called directly, so the test does not wait for a message loop to fire the timer.
    view.timerCallback();
    EXPECT_EQ (repaints.count, 0); // nothing moved since setVoice

    voice.currentStep = 1;
    view.timerCallback();
    EXPECT_EQ (repaints.count, 1);

    // The step the engine stopped on is shown before the timer rests.
    voice.currentStep = 2;
    view.setTransportRunning (false);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_EQ (repaints.count, 2);

    // Without a voice the callback has nothing to compare and asks for nothing.
    MiniVoiceVisualizer empty;
    empty.setVisible (true);
    auto& none = probe::RepaintCounter::attachTo (empty);
    empty.timerCallback();
    EXPECT_EQ (none.count, 0);

    view.setAccentColour (TarnwickDesign::Colors::streamAccents[3]);
    EXPECT_EQ (repaints.count, 3);
}

using MiniVoiceVisualizerWithEngine = EngineFixture;

TEST_F (MiniVoiceVisualizerWithEngine, FollowsTheEnginesStepsUnderItsLock)
{
    MiniVoiceVisualizer view;
    view.setBounds (0, 0, width, height);
    view.setVisible (true);
    // The view gets the lock that guards the engine's voices, and the test takes the same one to
    // read the step.
    view.setVoice (&engine->voices[0], engine->engineLock);
    auto& repaints = probe::RepaintCounter::attachTo (view);

    const auto currentStep = [this]
    {
        const juce::ScopedLock sl (engine->engineLock);
        return engine->voices[0].currentStep;
    };

    engine->start();
    runUntil (clock.now() + 1.0);
    view.timerCallback();
    const auto firstStep = currentStep();
    // A baseline rather than a fixed number, as the start may or may not have needed a repaint.
    const auto afterStart = repaints.count;

    runUntil (clock.now() + 10.0); // well inside the step
    view.timerCallback();
    EXPECT_EQ (repaints.count, afterStart);

    // One step's duration further on is inside the next step, so one timer call sees one change.
    runUntil (clock.now() + SequencerEngine::stepDurationFor (3, 120.0f));
    view.timerCallback();
    engine->stop();

    EXPECT_NE (currentStep(), firstStep);
    EXPECT_EQ (repaints.count, afterStart + 1);
}
