/*
 * Checks that text stays readable on the fill behind it, in two ways. The first test asks
 * textColourOn and contrastRatio directly; the others lay out a real control, take a snapshot and
 * look at its pixels. darkAndWhitePixels does the counting for the button and the tile, which must
 * show dark text and no white at all, while the row test compares a slider's track with the fill
 * beside it.
 */
#include "midi/VirtualMidiService.h"
#include "ui/kit/Colors.h"
#include "ui/kit/ComponentProbe.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/KitDrawing.h"
#include "ui/kit/ScaleControl.h"
#include "ui/voices/VoiceRowComponent.h"

#include <gtest/gtest.h>

using namespace TarnwickDesign;

namespace
{
/** Opaque pixels whose every channel is below 0x50 (dark text) or above 0xe0 (white text). */
std::pair<int, int> darkAndWhitePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int dark = 0, white = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const auto high = juce::jmax (p.getRed(), p.getGreen(), p.getBlue());
            const auto low = juce::jmin (p.getRed(), p.getGreen(), p.getBlue());
            // Mid-tones count in neither total. The green 0xff4fd98a has a high of 0xd9 and a low
            // of 0x4f, so a fill of it adds nothing and the counts come from the text.
            dark += p.getAlpha() > 0xc0 && high < 0x50 ? 1 : 0;
            white += p.getAlpha() > 0xc0 && low > 0xe0 ? 1 : 0;
        }
    return { dark, white };
}
} // namespace

TEST (Contrast, TheRuleTurnsTextDarkOnlyWhereTheFillIsLight)
{
    EXPECT_EQ (textColourOn (Colors::success), Colors::darkText);
    EXPECT_EQ (textColourOn (Colors::streamAccents[0]), Colors::darkText);
    EXPECT_EQ (textColourOn (Colors::surface), Colors::primaryText);
    EXPECT_EQ (textColourOn (Colors::error.withAlpha ((juce::uint8) 0x99)), Colors::primaryText);
    const juce::Colour blue (0xff3050ff);
    EXPECT_EQ (textColourOn (Colors::surface, blue), blue) << "a chosen colour on a dark fill is kept";
    EXPECT_NEAR (contrastRatio (juce::Colours::white, juce::Colours::black), 21.0f, 0.01f);
}

TEST (Contrast, TheGreenPlayButtonHasDarkText)
{
    FlatButton play ("Pause");
    play.setColour (juce::TextButton::buttonColourId, Colors::success);
    // With white set here, dark pixels in the picture mean that painting overrules it.
    play.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    play.setBounds (0, 0, 70, 28);
    const auto [dark, white] = darkAndWhitePixels (probe::snapshot (play), { 10, 6, 50, 16 });
    EXPECT_GT (dark, 10);
    EXPECT_EQ (white, 0);
}

TEST (Contrast, ATileValueTurnsDarkOnceTheFillRisesBehindIt)
{
    ScaleControl tile;
    tile.setBounds (0, 0, 60, 60);
    tile.setAccentColour (Colors::streamAccents[1]);
    tile.setValue (0.2f);
    EXPECT_EQ (tile.getValueTextColour(), Colors::primaryText);
    tile.setValue (1.0f);
    EXPECT_EQ (tile.getValueTextColour(), Colors::darkText);
    // The strip holding the value text. At 1.0 the accent fill reaches up behind it, at 0.2 it
    // stays far below.
    const auto [dark, white] = darkAndWhitePixels (probe::snapshot (tile), { 4, 2, 52, 16 });
    EXPECT_GT (dark, 5);
    EXPECT_EQ (white, 0);
}

TEST (Contrast, ARowSliderShowsItsTrack)
{
    // Declared before the row, so destroyed after it: the row is handed their addresses.
    VirtualMidiService service;
    MIDIOutputManager outputs (service);
    juce::CriticalSection lock;
    Voice voice;
    VoiceRowComponent row (0, &voice, outputs, lock);
    row.setBounds (0, 0, 1648, 150);

    // Along the slider's middle, right of its text box: the track, not just the thumb.
    const auto image = probe::snapshot (row);
    const auto bounds = row.lengthSlider.getBounds();
    // The reference is taken 6 pixels left of the slider, on the same line.
    const auto rowFill = image.getPixelAt (bounds.getX() - 6, bounds.getCentreY());
    int differing = 0;
    for (int x = bounds.getX() + 50; x < bounds.getRight() - 4; ++x)
        differing += image.getPixelAt (x, bounds.getCentreY()) != rowFill ? 1 : 0;
    EXPECT_GT (differing, 120);
}
