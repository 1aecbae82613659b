/*
 * Draws a one-line message on a rounded panel and hides it again by timer. show stores the text
 * before it has the parent lay itself out, so a parent that sizes the note by getPreferredWidth
 * measures the new text.
 */
#include "StatusNote.h"

#include "ui/kit/Colors.h"

namespace
{
const juce::Font noteFont() { return juce::Font (15.0f); }
} // namespace

StatusNote::StatusNote()
{
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
}

void StatusNote::show (const juce::String& newText)
{
    text = newText;
    if (auto* parent = getParentComponent())
        parent->resized(); // its width follows the text
    setVisible (true);
    toFront (false);
    repaint();
    // Restarts a countdown that is already running, so a replacing note gets its full time.
    startTimer (holdMs);
}

int StatusNote::getPreferredWidth() const
{
    return noteFont().getStringWidth (text) + 40;
}

void StatusNote::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (TarnwickDesign::Colors::surface.brighter (0.15f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (TarnwickDesign::Colors::success);
    g.drawRoundedRectangle (area, 6.0f, 1.0f);

    g.setColour (TarnwickDesign::Colors::primaryText);
    g.setFont (noteFont());
    g.drawText (text, getLocalBounds().reduced (20, 0), juce::Justification::centred, true);
}

void StatusNote::timerCallback()
{
    stopTimer();
    setVisible (false);
}
