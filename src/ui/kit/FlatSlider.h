#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    The kit's linear slider: the framework's slider made safe to use beside a
    scrolling list and exact from the keyboard.

    - A click gives it the keyboard focus. Only while it has the focus does the
      mouse wheel change it (one `step` a notch); otherwise the wheel passes on to
      the component around it, so a list of sliders scrolls instead of changing.
    - With the focus, the arrow keys move it by `step`, and with Shift by `fineStep`.
    - Held Shift turns a drag into a relative one of `fineDragPerPixel` a pixel
      (`fineStep` unless set), starting from the present value wherever the
      pointer is.
    - With `setRelativeDrag (true)` a press moves nothing (it only focuses), and a
      drag moves the value from where the knob is, as far as the pointer goes along
      the track: the knob follows the pointer without jumping to it.
    - `ensureVisibleTrack` keeps the track readable on the surface behind it.
    - A tooltip set on the slider is also its text box's, so it shows over the
      number too.

    Message thread only; every change reaches `onValueChange` synchronously.
*/
class FlatSlider : public juce::Slider
{
public:
    FlatSlider();

    /** Sets what an arrow key or a wheel notch adds, and what Shift+arrow and a
        pixel of Shift-drag add.
    */
    void setSteps (double step, double fineStep);

    /** What a pixel of Shift-drag adds; 0 (the default) means `fineStep`. */
    void setFineDragPerPixel (double amount) { fineDragPerPixel = amount; }

    /** When on, a press never changes the value and a drag is relative to the value
        at the press (see above). Off by default: a press jumps to the pointer.
    */
    void setRelativeDrag (bool shouldBeRelative) { relativeDrag = shouldBeRelative; }

    double getStep() const noexcept { return step; }
    double getFineStep() const noexcept { return fineStep; }

    /** Brightens a track colour (the filled part, `trackColourId`, and the rest,
        `backgroundColourId`) that would melt into `surfaceBehind`: the filled part
        takes the thumb colour at half strength, the rest a lighter grey.
    */
    void ensureVisibleTrack (juce::Colour surfaceBehind);

    void setTooltip (const juce::String& newTooltip) override;

    bool keyPressed (const juce::KeyPress& key) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void nudge (double amount);
    void anchorFineDrag (const juce::MouseEvent& e);

    double step = 1.0, fineStep = 1.0, fineDragPerPixel = 0.0;
    bool relativeDrag = false;
    bool fineDrag = false;
    bool fineDragShift = false;
    double fineStartValue = 0.0;
    float fineStartX = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatSlider)
};
} // namespace TarnwickDesign
