#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    Solos a voice: the letter "S", green while on.

    Only the painting is the kit's: toggling on click, the tooltip and `onClick` are
    configured by the owner on the framework's button. A held-down button looks like
    a highlighted one. Message thread only.
*/
class SoloButton : public juce::Button
{
public:
    SoloButton();

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoloButton)
};
} // namespace TarnwickDesign
