#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    The push button that removes a voice, drawn as a waste bin (handle, lid, body)
    inset by a quarter of the button's width on every side. Under the mouse it turns
    red; held down, its background darkens to a deep red.

    It ignores the toggle state. The owner connects `onClick` and the tooltip.
    Message thread only.
*/
class TrashButton : public juce::Button
{
public:
    TrashButton();

    /** The bin's three parts for a button of the given size, in its coordinates. */
    struct BinShape
    {
        juce::Rectangle<float> body, lid, handle;
    };

    static BinShape binShapeFor (float width, float height) noexcept;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrashButton)
};
} // namespace TarnwickDesign
