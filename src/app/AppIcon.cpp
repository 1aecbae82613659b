#include "AppIcon.h"

#include "ui/kit/Colors.h"

void AppIcon::draw (juce::Graphics& g, float scale, juce::Point<float> origin)
{
    auto at = [&] (float x, float y) { return origin + juce::Point<float> (x, y) * scale; };
    auto box = [&] (float x, float y, float w, float h) { return juce::Rectangle<float> (w * scale, h * scale).withPosition (at (x, y)); };

    const auto dark = juce::Colour (0xff1a1a1a);

    g.setColour (TarnwickDesign::Colors::success);
    g.fillRoundedRectangle (box (25.6f, 38.4f, 204.8f, 204.8f), 25.6f * scale); // head
    g.fillEllipse (box (107.52f, -7.68f, 40.96f, 40.96f));                      // antenna tip
    g.drawLine ({ at (128.0f, 33.28f), at (128.0f, 38.4f) }, 1.5f);              // antenna stem

    g.setColour (dark);
    g.fillEllipse (box (66.56f, 89.6f, 40.96f, 40.96f));                        // left eye
    g.fillEllipse (box (148.48f, 89.6f, 40.96f, 40.96f));                       // right eye
    g.drawLine ({ at (87.04f, 171.52f), at (168.96f, 171.52f) }, 2.0f);          // mouth
}

juce::Image AppIcon::createImage()
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    draw (g, 1.0f, {});
    return image;
}
