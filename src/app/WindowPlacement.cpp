/*
 * Works out centred window bounds from a screen's usable area and applies them on the primary
 * display.
 */
#include "WindowPlacement.h"

namespace WindowPlacement
{
namespace
{
    constexpr int minimumWidth = 1200, minimumHeight = 400;
    constexpr int sideRoom = 16; // the frame's borders
    constexpr int titleBarRoom = 40; // the native title bar above the centred content
} // namespace

juce::Rectangle<int> fit (juce::Rectangle<int> userArea, juce::Point<int> size)
{
    // The minimum is applied last and wins over the screen: an area 1000 wide leaves 984, yet the
    // result is 1200.
    const auto width = juce::jmax (minimumWidth, juce::jmin (size.x, userArea.getWidth() - sideRoom));
    // Taken twice because the content is centred: 900 high gives at most 820, with 40 above and
    // below.
    const auto height = juce::jmax (minimumHeight, juce::jmin (size.y, userArea.getHeight() - 2 * titleBarRoom));
    return juce::Rectangle<int> (width, height).withCentre (userArea.getCentre());
}

void placeOnScreen (juce::Component& window)
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        window.setBounds (fit (display->userArea, { window.getWidth(), window.getHeight() }));
}
} // namespace WindowPlacement
