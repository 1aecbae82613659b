#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The application's icon, drawn rather than loaded: a green robot head with two
    dark eyes and a mouth, on a 256 x 256 canvas. Message thread.
*/
struct AppIcon
{
    /** The side of the full-size canvas in pixels. */
    static constexpr int size = 256;

    /** Draws the six shapes, scaled by `scale` from the full-size canvas and offset by
        `origin`. Line thicknesses stay 1.5 and 2.0 at every scale.
    */
    static void draw (juce::Graphics& g, float scale, juce::Point<float> origin);

    /** A square ARGB image, transparent but for the icon drawn to fill it; 256 x 256
        by default.
    */
    static juce::Image createImage (int side = size);

    /** The same six shapes as a standalone SVG document on a 256 x 256 view box. */
    static juce::String createSvg();
};
