// pelmora-gallery: paints every control of the widget kit, in each of its states,
// onto one sheet and writes it as a PNG, so the look can be checked by eye.
//
//     pelmora-gallery [--output FILE] [--scale N]
//
// The default file is kit-gallery.png in the current folder, at scale 2.

#include "ui/kit/Colors.h"
#include "ui/kit/CompactMenu.h"
#include "ui/kit/ComponentProbe.h" // built mouse events, shared with the component tests
#include "ui/kit/FlatButton.h"
#include "ui/kit/MuteButton.h"
#include "ui/kit/ScaleControl.h"
#include "ui/kit/SoloButton.h"
#include "ui/kit/TrashButton.h"
#include "ui/kit/ValueDisplay.h"
#include "ui/voices/MiniVoiceVisualizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>

namespace
{
using namespace TarnwickDesign;

/** Lays controls out left to right in captioned rows on one sheet. */
class Sheet
{
public:
    // The image has s times the sheet's size in pixels, and the transform lets all later drawing
    // use unscaled coordinates: 1000 x 1400 at scale 2 gives 2000 x 2800 pixels. The member g
    // draws into image, so image must stay declared before it.
    Sheet (int w, int h, float s)
        : scale (s), image (juce::Image::ARGB, juce::roundToInt ((float) w * s), juce::roundToInt ((float) h * s), true), g (image)
    {
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (Colors::windowBackground);
    }

    void heading (const juce::String& text)
    {
        // x beyond the margin means the current row already holds something, so it is closed
        // first. On an empty row this is skipped, which avoids an extra gap.
        if (x > margin)
            newRow();

        g.setColour (Colors::success);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (text, margin, y, 600, 20, juce::Justification::centredLeft);
        y += 24;
    }

    /** Paints c at its size with a caption under it, then moves right. */
    void place (juce::Component& c, const juce::String& caption)
    {
        const auto w = c.getWidth(), h = c.getHeight();
        const auto cellWidth = juce::jmax (w, 70);

        // The right limit is 1000 - 20 = 980. A 468 wide control at x = 20 moves x to 502, and a
        // second one ends at 970 and still fits, while a third wraps.
        if (x + cellWidth > sheetWidth - margin)
            newRow();

        // Painted at the sheet's scale, so text and curves stay sharp.
        const auto snapshot = c.createComponentSnapshot (c.getLocalBounds(), true, scale);
        // The snapshot holds scale times as many pixels as the control's size. Drawing it into the
        // unscaled w x h rectangle lets the sheet's transform bring it back to its own pixel size.
        g.drawImage (snapshot, juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h));

        g.setColour (Colors::secondaryText);
        g.setFont (juce::Font (11.0f));
        g.drawFittedText (caption, x - 4, y + h + 2, cellWidth + 8, 28, juce::Justification::centredTop, 2);

        x += cellWidth + gap;
        // The caption ends 30 below the control's top plus h, so h + 32 clears it. The tallest
        // cell decides where the next row starts.
        rowHeight = juce::jmax (rowHeight, h + 32);
    }

    // Draws a 44 x 24 colour field centred in a 70 wide cell, with 13 free on either side, and
    // wraps and advances by the same rules as place().
    void swatch (juce::Colour colour, const juce::String& caption)
    {
        if (x + 70 > sheetWidth - margin)
            newRow();

        // A checker behind shows the translucent values for what they are.
        for (int cy = 0; cy < 24; cy += 6)
            for (int cx = 0; cx < 44; cx += 6)
            {
                // The sum of column and row index picks the shade, so neighbouring squares differ.
                // The last column starts at 42 and is cut to 2 wide, which keeps the checker
                // inside the field.
                g.setColour (((cx + cy) / 6) % 2 == 0 ? juce::Colour (0xff3a3a3a) : juce::Colour (0xff202020));
                g.fillRect (x + 13 + cx, y + cy, juce::jmin (6, 44 - cx), 6);
            }
        g.setColour (colour);
        g.fillRect (x + 13, y, 44, 24);
        g.setColour (juce::Colour (0xff606060));
        g.drawRect (x + 12, y - 1, 46, 26);
        g.setColour (Colors::secondaryText);
        g.setFont (juce::Font (10.0f));
        g.drawFittedText (caption, x - 4, y + 26, 78, 26, juce::Justification::centredTop, 2);

        x += 70 + gap;
        rowHeight = juce::jmax (rowHeight, 54);
    }

    // Moves below the tallest cell of the row and resets the height, so that a tall row doesn't
    // space out the ones after it.
    void newRow()
    {
        x = margin;
        y += rowHeight + 8;
        rowHeight = 0;
    }

    // Counts the row still being filled, so no closing newRow() is needed before the sheet is
    // cropped.
    int usedHeight() const { return y + rowHeight + margin; }

    // Takes an unscaled height and converts it to pixels. The clip can't exceed the image, so
    // content below the height given to the constructor is lost rather than added.
    juce::Image finish (int height)
    {
        return image.getClippedImage ({ 0, 0, image.getWidth(), juce::roundToInt ((float) height * scale) });
    }

    static constexpr int sheetWidth = 1000;

private:
    static constexpr int margin = 20;
    static constexpr int gap = 14;

    float scale;
    juce::Image image;
    juce::Graphics g;
    int x = margin, y = margin, rowHeight = 0;
};

juce::String hex (juce::Colour c)
{
    // The conversion to hex drops leading zeros, so a colour with a small alpha such as 0x0affffff
    // would come out as seven digits. Padding restores the eighth.
    return "0x" + juce::String::toHexString ((juce::int64) c.getARGB()).paddedLeft ('0', 8);
}

void paletteSection (Sheet& sheet)
{
    sheet.heading ("Palette: streamAccents 0 to 15");
    for (size_t i = 0; i < Colors::streamAccents.size(); ++i)
        sheet.swatch (Colors::streamAccents[i], juce::String ((int) i) + "\n" + hex (Colors::streamAccents[i]));

    sheet.heading ("Palette: states and shared values");
    const std::pair<const char*, juce::Colour> named[] = {
        { "success", Colors::success },
        { "warning", Colors::warning },
        { "error", Colors::error },
        { "background", Colors::windowBackground },
        { "surface", Colors::surface },
        { "outline", Colors::outline },
        { "secondary", Colors::secondaryText },
        { "primary", Colors::primaryText },
        { "menu", Colors::menuBackground },
    };
    for (auto [name, colour] : named)
        sheet.swatch (colour, juce::String (name) + "\n" + hex (colour));
}

/** A state of a button as the sheet shows it. */
struct Look
{
    const char* name;
    juce::Button::ButtonState state;
    bool toggled;
};

/** Places one button in each of the looks, captioned with prefix and the look's name. */
void placeLooks (Sheet& sheet, juce::Button& button, std::initializer_list<Look> looks, const juce::String& prefix)
{
    // A juce::Button works out its state from the mouse again when its visibility changes, so this
    // has to come before the first setState().
    button.setVisible (true);
    for (const auto& look : looks)
    {
        // Both the toggle and the mouse state are set for each look, so nothing carries over from
        // the previous one. place() paints immediately, which is why a single button can serve all
        // looks.
        button.setToggleState (look.toggled, juce::dontSendNotification);
        button.setState (look.state);
        sheet.place (button, prefix + look.name);
    }
}

void buttonSection (Sheet& sheet)
{
    sheet.heading ("FlatButton (100 x 30)");

    FlatButton stop ("Stop");
    stop.setBounds (0, 0, 100, 30);
    placeLooks (sheet,
                stop,
                { { "normal", juce::Button::buttonNormal, false },
                  { "under the mouse", juce::Button::buttonOver, false },
                  { "pressed", juce::Button::buttonDown, false },
                  { "toggled on", juce::Button::buttonNormal, true } },
                {});

    FlatButton play ("Play");
    play.setBounds (0, 0, 100, 30);
    play.setColour (juce::TextButton::buttonColourId, Colors::success);
    placeLooks (sheet,
                play,
                { { "normal", juce::Button::buttonNormal, false },
                  { "mouse", juce::Button::buttonOver, false },
                  { "pressed", juce::Button::buttonDown, false } },
                "success, ");

    FlatButton longText ("A label far too long for it");
    longText.setBounds (0, 0, 100, 30);
    sheet.place (longText, "text too long");
}

void menuSection (Sheet& sheet)
{
    sheet.heading ("CompactMenu");

    CompactMenu division;
    division.addItemList ({ "1/1", "1/2", "1/4", "1/8", "1/16", "1/32" }, 1);
    // Item IDs count up from the 1 passed to addItemList(), so ID 4 is "1/8".
    division.setSelectedId (4, juce::dontSendNotification);
    division.setBounds (0, 0, 80, 24);
    sheet.place (division, "division, 80 x 24");

    CompactMenu device;
    device.addItem ("Pelmora Virtual Synth Port 1", 1);
    device.setSelectedId (1, juce::dontSendNotification);
    device.setBounds (0, 0, 160, 24);
    sheet.place (device, "long item, 160 x 24");

    CompactMenu empty;
    empty.setTextWhenNothingSelected ("Select");
    empty.setBounds (0, 0, 120, 24);
    sheet.place (empty, "nothing selected");
}

void displaySection (Sheet& sheet)
{
    sheet.heading ("ValueDisplay");

    ValueDisplay tempo;
    tempo.setBounds (0, 0, 100, 50);
    tempo.setValue (120);
    tempo.setLabel ("BPM");
    sheet.place (tempo, "100 x 50, 120 BPM");

    ValueDisplay shrunk;
    shrunk.setBounds (0, 0, 70, 50);
    shrunk.setValue (12345);
    shrunk.setLabel ("shrinks");
    sheet.place (shrunk, "70 wide: font shrinks");

    ValueDisplay smallest;
    smallest.setBounds (0, 0, 60, 50);
    smallest.setValue (-1234567);
    smallest.setLabel ("min 16");
    sheet.place (smallest, "60 wide: 16, ellipsis");

    // setValue() is left out on purpose here: the sheet shows what the display holds from
    // construction.
    ValueDisplay decimals;
    decimals.setBounds (0, 0, 100, 50);
    decimals.setLabel ("never set");
    sheet.place (decimals, "two decimals");
}

void tileSection (Sheet& sheet)
{
    sheet.heading ("ScaleControl (60 x 60)");

    struct Tile
    {
        const char* name;
        float value;
        // Index into Colors::streamAccents, so it must stay below that array's size.
        int accent;
        bool hover;
        bool velocityText;
    };
    const Tile tiles[] = {
        { "0", 0.0f, 0, false, false },
        { "0.06: no fill", 0.06f, 0, false, false },
        { "0.25", 0.25f, 1, false, false },
        { "0.5", 0.5f, 2, false, false },
        { "0.5, mouse over", 0.5f, 2, true, false },
        { "0.999", 0.999f, 3, false, false },
        { "1", 1.0f, 4, false, false },
        { "velocity 100", 99.0f / 126.0f, 5, false, true },
    };

    // A new control is built for each entry, so the hover state and text function of one tile
    // can't leak into the next.
    for (const auto& t : tiles)
    {
        ScaleControl tile;
        tile.setBounds (0, 0, 60, 60);
        tile.setRange (0.0f, 1.0f);
        // Maps 0 to 1 onto the velocities 1 to 127: 99/126 times 126 is 99, plus 1 gives 100. It
        // is installed before the value is set and the label updated, so that the label can use
        // it.
        if (t.velocityText)
            tile.textFromValue = [] (float v)
            { return juce::String ((int) (v * 126.0f) + 1); };
        tile.setValue (t.value);
        tile.updateValueLabel();
        tile.setAccentColour (Colors::streamAccents[(size_t) t.accent]);
        // No real mouse is over an off-screen control, so the hover look is produced by calling
        // the handler with a built event.
        if (t.hover)
            tile.mouseEnter (probe::mouseAt (tile, 30, 40));
        sheet.place (tile, t.name);
    }
}

void toggleSection (Sheet& sheet)
{
    sheet.heading ("MuteButton, SoloButton (30 x 24), TrashButton (22 x 22, 24 x 24, 16 x 30)");

    // Kept as a named list because both buttons use it, and its underlying array lives as long as
    // this variable.
    const std::initializer_list<Look> looks = {
        { "off", juce::Button::buttonNormal, false },
        { "off, mouse", juce::Button::buttonOver, false },
        { "off, pressed", juce::Button::buttonDown, false },
        { "on", juce::Button::buttonNormal, true },
        { "on, mouse", juce::Button::buttonOver, true },
    };

    MuteButton mute;
    mute.setBounds (0, 0, 30, 24);
    placeLooks (sheet, mute, looks, "mute ");

    SoloButton solo;
    solo.setBounds (0, 0, 30, 24);
    placeLooks (sheet, solo, looks, "solo ");

    for (auto [w, h] : { std::pair (22, 22), std::pair (24, 24), std::pair (16, 30) })
    {
        TrashButton trash;
        trash.setBounds (0, 0, w, h);
        placeLooks (sheet,
                    trash,
                    { { "idle", juce::Button::buttonNormal, false },
                      { "mouse", juce::Button::buttonOver, false },
                      { "pressed", juce::Button::buttonDown, true } }, // the toggle state is ignored
                    "remove " + juce::String (w) + " x " + juce::String (h) + "\n");
    }
}

void visualizerSection (Sheet& sheet)
{
    sheet.heading ("MiniVoiceVisualizer (468 x 110, 16 steps)");

    // The visualizers are handed a voice's address together with this lock. Lock and voices are
    // declared before the components that use them, and so outlive them.
    juce::CriticalSection lock;
    Voice voice;
    const int notes[] = { 60, 64, 67, 72, 71, 67, 64, 62, 60, 55, 57, 60, 64, 76, 72, 67 };
    for (int i = 0; i < 16; ++i)
        voice.sequence[(size_t) i] = notes[i];
    // Indices count from 0 and the captions from 1: gates 3 and 10 are steps 4 and 11, and
    // currentStep 6 is step 7.
    voice.gatePattern[3] = false;
    voice.gatePattern[10] = false;
    voice.currentStep = 6;

    MiniVoiceVisualizer playing;
    playing.setBounds (0, 0, 468, 110);
    playing.setVoice (&voice, lock);
    playing.setAccentColour (Colors::streamAccents[1]);
    sheet.place (playing, "playing step 7, gates of steps 4 and 11 off");

    MiniVoiceVisualizer hovered;
    hovered.setBounds (0, 0, 468, 110);
    hovered.setVoice (&voice, lock);
    // 468 / 16 steps is 29.25 per step, so 3.5 steps is the middle of the fourth one, whose gate
    // was switched off above. Another width or step count needs another factor.
    hovered.mouseMove (probe::mouseAt (hovered, 3.5f * 29.25f, 50));
    sheet.place (hovered, "mouse over step 4 (gate off): read-out");

    Voice quiet;
    quiet.sequenceLength = 8;
    quiet.velocity = 1;
    quiet.currentStep = 0;
    for (int i = 0; i < 8; ++i)
        quiet.sequence[(size_t) i] = 48 + i * 2;

    MiniVoiceVisualizer soft;
    soft.setBounds (0, 0, 468, 110);
    soft.setVoice (&quiet, lock);
    soft.setAccentColour (Colors::streamAccents[4]);
    // With 8 steps each is 468 / 8 = 58.5 wide, so x = 300 falls at index 5, the step 6 of the
    // caption.
    soft.mouseMove (probe::mouseAt (soft, 300, 50));
    sheet.place (soft, "8 steps at velocity 1, stopped at step 1, mouse over step 6");

    MiniVoiceVisualizer none;
    none.setBounds (0, 0, 468, 110);
    sheet.place (none, "no voice");
}
} // namespace

int main (int argc, char** argv)
{
    juce::String output ("kit-gallery.png");
    float scale = 2.0f;

    // Each matched option also consumes its value through ++i, so the value is never taken for an
    // option itself. An option in last place has no value and is ignored. A scale that isn't a
    // number reads as 0 and becomes 1.
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::strcmp (argv[i], "--output") == 0)
            output = argv[++i];
        else if (std::strcmp (argv[i], "--scale") == 0)
            scale = juce::jlimit (1.0f, 4.0f, (float) std::atof (argv[++i]));
    }

    // JUCE's GUI must be initialised before any component or font is used, and this object must
    // outlive them, so it comes before the sheet.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // 1400 is the room available, not the final height: finish() crops to what the sections used.
    // Added rows that need more require a larger number here.
    Sheet sheet (Sheet::sheetWidth, 1400, scale);
    paletteSection (sheet);
    buttonSection (sheet);
    menuSection (sheet);
    displaySection (sheet);
    tileSection (sheet);
    toggleSection (sheet);
    visualizerSection (sheet);

    const auto image = sheet.finish (sheet.usedHeight());
    // getChildFile() resolves a relative path against the current folder and takes an absolute one
    // as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (output);
    // A juce::FileOutputStream opens an existing file at its end, so without the delete a new PNG
    // would be appended to the old one.
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    // The open check comes first, so nothing is encoded into a stream that failed to open. Either
    // failure ends with exit code 1.
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::fprintf (stderr, "Could not write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }

    std::printf ("Wrote %s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
    return 0;
}
