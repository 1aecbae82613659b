#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    A drop-down menu in the dark palette: a translucent grey body with white text,
    a grey arrow and the kit's outline, whether focused or not.

    Only the colours and the justification differ from the framework's combo box;
    items, ids, keyboard handling and `onChange` are the combo box's own. Message
    thread only.
*/
class CompactMenu : public juce::ComboBox
{
public:
    CompactMenu();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompactMenu)
};
} // namespace TarnwickDesign
