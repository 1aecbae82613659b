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
