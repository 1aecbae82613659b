/*
 * Turns one table of shapes into the icon, either as pixels or as SVG text. Both walk the table in
 * order, so a later shape covers an earlier one and the dark features must follow the green head.
 * Pixels are scaled from the full-size canvas, while the SVG keeps the canvas numbers. A new kind
 * of shape needs a case in both switches, or one form lacks it.
 */
#include "AppIcon.h"

#include "ui/kit/Colors.h"

namespace
{
/** One of the icon's six shapes, in pixels of the full-size canvas. */
struct Shape
{
    enum Kind
    {
        roundedBox, // x, y, w, h, corner size
        ellipse, // x, y, w, h
        line // from (x, y) to (w, h), thickness
    };

    Kind kind;
    juce::Colour colour;
    float x, y, w, h, extra;
};

const juce::Colour dark (0xff1a1a1a);

/** In drawing order: head, antenna tip and stem in green; eyes and mouth in dark. */
std::vector<Shape> shapes()
{
    const auto green = TarnwickDesign::Colors::success;
    // The numbers depend on one another: the tip spans y -7.68 to 33.28, where the stem starts,
    // and the stem ends at 38.4, the top of the head. The eyes mirror about x 128: the left one
    // ends at 107.52 and the right one starts at 148.48, both 20.48 from the middle.
    return { { Shape::roundedBox, green, 25.6f, 38.4f, 204.8f, 204.8f, 25.6f },
             { Shape::ellipse, green, 107.52f, -7.68f, 40.96f, 40.96f, 0.0f },
             { Shape::line, green, 128.0f, 33.28f, 128.0f, 38.4f, 1.5f },
             { Shape::ellipse, dark, 66.56f, 89.6f, 40.96f, 40.96f, 0.0f },
             { Shape::ellipse, dark, 148.48f, 89.6f, 40.96f, 40.96f, 0.0f },
             { Shape::line, dark, 87.04f, 171.52f, 168.96f, 171.52f, 2.0f } };
}

juce::String number (float value)
{
    // Zeros go before the point: 128 becomes 128.00, then "128." and then 128. The fixed decimals
    // put a point in the text, which stops the trimming before the zeros of a whole number such as
    // 100.
    return juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String svgColour (juce::Colour c)
{
    // Passing false leaves out the alpha, so 0xff1a1a1a gives #1a1a1a.
    return "#" + c.toDisplayString (false).toLowerCase();
}
} // namespace

void AppIcon::draw (juce::Graphics& g, float scale, juce::Point<float> origin)
{
    auto at = [&] (float x, float y)
    { return origin + juce::Point<float> (x, y) * scale; };
    auto box = [&] (float x, float y, float w, float h)
    { return juce::Rectangle<float> (w * scale, h * scale).withPosition (at (x, y)); };

    for (const auto& s : shapes())
    {
        g.setColour (s.colour);

        switch (s.kind)
        {
            case Shape::roundedBox:
                g.fillRoundedRectangle (box (s.x, s.y, s.w, s.h), s.extra * scale);
                break;
            case Shape::ellipse:
                g.fillEllipse (box (s.x, s.y, s.w, s.h));
                break;
            case Shape::line:
                g.drawLine ({ at (s.x, s.y), at (s.w, s.h) }, s.extra);
                break;
        }
    }
}

juce::Image AppIcon::createImage (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    // The casts come before the division: 48 / 256 is 0 in integers, but 0.1875 here.
    draw (g, (float) side / (float) size, {});
    return image;
}

juce::String AppIcon::createSvg()
{
    const auto side = juce::String (size);
    juce::String svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side
        << "\" viewBox=\"0 0 " << side << " " << side << "\">\n";

    for (const auto& s : shapes())
    {
        const auto colour = svgColour (s.colour);

        switch (s.kind)
        {
            case Shape::roundedBox:
                svg << "  <rect x=\"" << number (s.x) << "\" y=\"" << number (s.y) << "\" width=\"" << number (s.w)
                    << "\" height=\"" << number (s.h) << "\" rx=\"" << number (s.extra) << "\" fill=\"" << colour << "\"/>\n";
                break;
            case Shape::ellipse:
                // SVG wants a centre and radii where the table has a corner and a size: the left
                // eye at x 66.56, 40.96 wide, gives cx 87.04 and rx 20.48.
                svg << "  <ellipse cx=\"" << number (s.x + s.w / 2) << "\" cy=\"" << number (s.y + s.h / 2) << "\" rx=\""
                    << number (s.w / 2) << "\" ry=\"" << number (s.h / 2) << "\" fill=\"" << colour << "\"/>\n";
                break;
            case Shape::line:
                svg << "  <line x1=\"" << number (s.x) << "\" y1=\"" << number (s.y) << "\" x2=\"" << number (s.w) << "\" y2=\""
                    << number (s.h) << "\" stroke=\"" << colour << "\" stroke-width=\"" << number (s.extra) << "\"/>\n";
                break;
        }
    }

    return svg << "</svg>\n";
}
