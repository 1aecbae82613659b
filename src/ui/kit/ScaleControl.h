#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace TarnwickDesign
{
/**
    A small square value tile: an accent-coloured fill rises from the bottom in
    proportion to the value, and the value is printed at the top.

    A left-button press sets the value to the pressed height (top 1, bottom 0 of the
    range); dragging then moves it by the full range per 200 pixels, or per 1000
    pixels while Shift is held. With Alt held a dragged value snaps to the nearest
    quarter. Once a click has given it the keyboard focus, each notch of the mouse
    wheel moves it by one wheel step; without the focus the wheel passes on to the
    list around it. Only mouse actions call `onValueChange`; `setValue` never does.

    The value text is white over the dark tile and turns dark once the accent fill
    rises behind it, where white would not read.

    Owners call `setRange` before `setValue`. Message thread only; `onValueChange`
    runs synchronously inside the mouse handler.
*/
class ScaleControl : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    ScaleControl();

    /** The tile's tooltip, shown over the value printed on it too. */
    void setTooltip (const juce::String& newTooltip) override;

    /** Called with the new value after every change made with the mouse. */
    std::function<void (float)> onValueChange;

    /** When set, gives the text shown for a value (otherwise a whole percentage). */
    std::function<juce::String (float)> textFromValue;

    /** Stores both ends of the range; the present value is left as it is. */
    void setRange (float minimum, float maximum);

    /** Stores the value limited to the range and repaints, without notifying. */
    void setValue (float newValue);

    float getValue() const noexcept { return value; }

    void setAccentColour (juce::Colour colour);

    /** Shows the present value in the label, without notification. */
    void updateValueLabel();

    /** What one notch of the wheel adds while the tile has the focus: `wheelStep`
        when set above 0, else a hundredth of the range.
    */
    float getWheelStep() const noexcept;

    /** One notch of the wheel; 0 means a hundredth of the range. */
    float wheelStep = 0.0f;

    /** The colour the value text is drawn in now. */
    juce::Colour getValueTextColour() const { return valueLabel.findColour (juce::Label::textColourId); }

    /** The text shown at the top of the tile. */
    juce::String getValueText() const { return valueLabel.getText(); }

    /** The value that a drag result becomes while Alt is held: the nearest of 0,
        0.25, 0.5, 0.75 and 1, the lower one on a tie.
    */
    static float snapToQuarter (float v) noexcept;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void applyMouseValue (float newValue);
    bool fillCoversValueText() const noexcept;
    void updateLabelColour();

    float value = 0.5f;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    juce::Colour accentColour;
    bool isDragging = false;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    juce::Label valueLabel;

    // Between mouseEnter and mouseExit of the tile itself: the label in its top
    // strip takes the mouse, and the tile is not hovered while it is over the label.
    bool isHovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleControl)
};
} // namespace TarnwickDesign
