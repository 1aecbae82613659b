#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The program's message boxes: the framework's alert window, with its icon drawn
    inside the box (the stock look draws it half over the top-left corner), and keys
    that close every box: Return presses the first button, Escape the last (Cancel, or
    the only one). The box takes the keyboard focus when it opens and again when its
    window is activated, so the keys reach it whichever window the display focused.

    Message thread only.
*/
namespace MessageBoxes
{
/** The look of the boxes: the stock dark look with the icon moved inside. */
class Look : public juce::LookAndFeel_V4
{
public:
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    /** The framework's own boxes asked of this look (a file dialog's "replace it?")
        are the program's boxes too.
    */
    juce::AlertWindow* createAlertWindow (const juce::String& title,
                                          const juce::String& message,
                                          const juce::String& button1,
                                          const juce::String& button2,
                                          const juce::String& button3,
                                          juce::MessageBoxIconType iconType,
                                          int numButtons,
                                          juce::Component* associatedComponent) override;

    /** Where the icon of a box of that size goes: a square at the top left, inside
        the box by a margin.
    */
    static juce::Rectangle<int> iconArea (juce::Rectangle<int> boxBounds);
};

/** Makes a box, not yet shown: its buttons give 1, 2, ... in their order, except the
    last, which gives 0 as Escape and the window's close do (the framework's numbering).
*/
juce::AlertWindow* create (juce::MessageBoxIconType icon,
                           const juce::String& title,
                           const juce::String& text,
                           const juce::StringArray& buttons,
                           juce::Component* near);

/** Opens a box with the given buttons (the first is the default, the last the
    cancel) near `near` (or centred on the screen when null) and calls `answer`, if
    any, with the index of the button pressed (Escape and the window's close
    give the last). Returns the box, which deletes itself once answered.
*/
juce::AlertWindow* show (juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& text,
                         const juce::StringArray& buttons,
                         juce::Component* near,
                         std::function<void (int buttonIndex)> answer);
} // namespace MessageBoxes
