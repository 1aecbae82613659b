/*
 * Checks the app icon in both of its forms, as a rendered image and as SVG text. The image is
 * sampled at single pixels whose colour must match exactly, so the points have to stay clear of
 * blended edges. The SVG is parsed as XML and some of its child elements are read by index, which
 * makes their number and drawing order part of what is tested.
 */
#include "app/AppIcon.h"

#include "ui/kit/Colors.h"

#include <gtest/gtest.h>

TEST (AppIcon, AGreenHeadWithDarkEyesAndMouthOnATransparentCanvas)
{
    const auto icon = AppIcon::createImage();
    ASSERT_EQ (icon.getWidth(), 256);
    ASSERT_EQ (icon.getHeight(), 256);
    EXPECT_TRUE (icon.hasAlphaChannel());

    const auto green = TarnwickDesign::Colors::success.getARGB();
    const auto dark = 0xff1a1a1au;

    struct Probe
    {
        int x, y;
        juce::uint32 argb;
        const char* what;
    };
    for (auto p : { Probe { 128, 220, green, "head" }, Probe { 128, 10, green, "antenna tip" },
                    Probe { 87, 110, dark, "left eye" }, Probe { 169, 110, dark, "right eye" },
                    Probe { 128, 171, dark, "mouth" }, Probe { 128, 150, green, "between eyes and mouth" },
                    Probe { 10, 128, 0, "left of the head" }, Probe { 250, 250, 0, "corner" } })
        EXPECT_EQ (icon.getPixelAt (p.x, p.y).getARGB(), p.argb) << p.what;
}

TEST (AppIcon, DrawnAtAnySizeAndAsAnSvgOfTheSameShapes)
{
    // At 48 pixels the layout shrinks by 48 / 256 = 0.1875, so the left eye probed at (87, 110) in
    // the full size is found near (16, 20).
    const auto small = AppIcon::createImage (48);
    ASSERT_EQ (small.getWidth(), 48);
    ASSERT_EQ (small.getHeight(), 48);
    const auto green = TarnwickDesign::Colors::success.getARGB();
    EXPECT_EQ (small.getPixelAt (24, 41).getARGB(), green) << "head";
    EXPECT_EQ (small.getPixelAt (16, 20).getARGB(), 0xff1a1a1au) << "left eye";
    EXPECT_EQ (small.getPixelAt (2, 24).getARGB(), 0u) << "left of the head";

    const auto svg = juce::parseXML (AppIcon::createSvg());
    ASSERT_NE (svg, nullptr);
    EXPECT_EQ (svg->getStringAttribute ("viewBox"), "0 0 256 256");
    ASSERT_EQ (svg->getNumChildElements(), 6);

    auto* head = svg->getChildElement (0);
    EXPECT_EQ (head->getTagName(), "rect");
    // Lengths are fractions of the 256-unit canvas: 0.1 * 256 = 25.6 for the left edge and 0.8 *
    // 256 = 204.8 for the width, which leaves an equal margin on the right.
    EXPECT_EQ (head->getStringAttribute ("x"), "25.6");
    EXPECT_EQ (head->getStringAttribute ("width"), "204.8");
    EXPECT_EQ (head->getStringAttribute ("rx"), "25.6");
    EXPECT_EQ (head->getStringAttribute ("fill"), "#4fd98a");

    auto* rightEye = svg->getChildElement (4);
    EXPECT_EQ (rightEye->getTagName(), "ellipse");
    EXPECT_EQ (rightEye->getStringAttribute ("cx"), "168.96");
    EXPECT_EQ (rightEye->getStringAttribute ("cy"), "110.08");
    EXPECT_EQ (rightEye->getStringAttribute ("rx"), "20.48");
    EXPECT_EQ (rightEye->getStringAttribute ("fill"), "#1a1a1a");

    auto* mouth = svg->getChildElement (5);
    EXPECT_EQ (mouth->getTagName(), "line");
    EXPECT_EQ (mouth->getStringAttribute ("y1"), "171.52");
    EXPECT_EQ (mouth->getStringAttribute ("stroke-width"), "2");
}
