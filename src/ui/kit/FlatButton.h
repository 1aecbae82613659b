#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    A flat rounded text button: its fill colour (`buttonColourId`) brightens by 0.1
    under the mouse and by 0.2 while held down, under a 1-pixel outline.

    Clicking, toggling and `onClick` are the framework's text button, except that a
    click leaves the keyboard focus where it was (Return never repeats a click).
    Owners may set other colours per instance after construction; a text colour that
    would not read on the fill gives way to the kit's dark or light text. Message
    thread only.
*/
class FlatButton : public juce::TextButton
{
public:
    /** Sets the text, the surface fill and white text in both toggle states; the
        button never takes the keyboard focus.
    */
    explicit FlatButton (const juce::String& buttonText);

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButton)
};
} // namespace TarnwickDesign
