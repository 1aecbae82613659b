#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace TarnwickDesign
{
/**
    The palette of the interface. Every value is a 32-bit ARGB colour.

    The constants are initialised before any component exists and never change, so
    they may be read from any thread.
*/
namespace Colors
{
    /** One accent per voice slot: a voice row takes entry (row index % 16).
        Entry 0 is also the accent of a control that has not been given one.
    */
    inline const std::array<juce::Colour, 16> streamAccents {
        juce::Colour (0xff7fb5b5),
        juce::Colour (0xffe8967a),
        juce::Colour (0xffd4a5a5),
        juce::Colour (0xffb8a9c9),
        juce::Colour (0xff9cb59c),
        juce::Colour (0xff8faabe),
        juce::Colour (0xffe8c4a8),
        juce::Colour (0xffc4a8b8),
        juce::Colour (0xff8fcaca),
        juce::Colour (0xffd9a8b4),
        juce::Colour (0xffb8c4a0),
        juce::Colour (0xffa8b4d9),
        juce::Colour (0xffd9c4a0),
        juce::Colour (0xffb8a0c4),
        juce::Colour (0xffa0d9c4),
        juce::Colour (0xffd9b4a8)
    };

    /** Positive state and brand colour: title, main buttons, slider thumbs, sync lamp, solo. */
    inline const juce::Colour success { 0xff4fd98a };

    /** Text that asks for attention. */
    inline const juce::Colour warning { 0xffe8a84c };

    /** Negative state: mute, remove, clock lost. */
    inline const juce::Colour error { 0xffd96b6b };

    // The values that recur across the interface, by role.

    /** Main component and voice list fills, window background, scroll bar background. */
    inline const juce::Colour windowBackground { 0xff1a1a1a };

    /** Default button fill, voice rows, slider tracks, text editor background. */
    inline const juce::Colour surface { 0xff2c2c2c };

    /** 1-pixel outlines of buttons, menus, rows and value bars; separators. */
    inline const juce::Colour outline { 0xb24a4a4a };

    /** Captions and small labels, the arrow of a menu. */
    inline const juce::Colour secondaryText { 0xffaaaaaa };

    /** Button texts, values, menu text. */
    inline const juce::Colour primaryText { 0xffffffff };

    /** Text on a light fill (the green buttons, the accents), where white would not read. */
    inline const juce::Colour darkText { 0xff1a1a1a };

    /** The translucent mid grey body of a menu. */
    inline const juce::Colour menuBackground { 0x26808080 };
} // namespace Colors
} // namespace TarnwickDesign
