#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Where the main window opens: its content at its own size where that fits the
    screen's usable area (its panels and docks left out, and room for the title
    bar), narrower or lower where it does not, never below the window's minimum
    of 1200 x 400, and centred on that area. Message thread.
*/
namespace WindowPlacement
{
/** The content bounds for a content of `size` on a screen whose usable area is `userArea`. */
juce::Rectangle<int> fit (juce::Rectangle<int> userArea, juce::Point<int> size);

/** Moves and sizes the window so, on the primary display; without a display it
    keeps its size and position.
*/
void placeOnScreen (juce::Component& window);
} // namespace WindowPlacement
