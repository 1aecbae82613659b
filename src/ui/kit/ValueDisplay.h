#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarnwickDesign
{
/**
    A passive readout: one large white number over a small grey caption.

    The number fills the top 60 % of the height in a bold font of height 32, shrunk
    (down to 16) when the text would not fit within the width less 10 pixels; the
    caption takes the rest. A double-click calls `onDoubleClick` (an owner may open
    an editor over it); it has no other mouse or keyboard handling. Message thread only.
*/
class ValueDisplay : public juce::Component
    , public juce::SettableTooltipClient
{
public:
    ValueDisplay() = default;

    /** Stores the caption drawn under the number, and repaints. */
    void setLabel (const juce::String& text);

    /** Shows newValue as a whole number. Does nothing when the whole part of the
        present value is already newValue.
    */
    void setValue (int newValue);

    /** Shows newValue to the tenth: as a whole number when it is one ("120"), else
        with one decimal ("133.5"). Repaints only when the text changes.
    */
    void setExactValue (float newValue);

    float getValue() const noexcept { return value; }

    /** Called on a double-click. */
    std::function<void()> onDoubleClick;

    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The text of the number as drawn, with its suffix. */
    juce::String getValueText() const;

    /** The bold font the number is drawn in at the present width. */
    juce::Font getValueFont() const;

    /** The number's text: whole (truncated toward zero) or with exactly two decimals. */
    static juce::String formatValue (float value, bool asInteger, const juce::String& suffix);

    /** The height of the number's font for a text that measures textWidth at height
        32 in a display of the given width: 32 when it fits within width - 10,
        otherwise scaled down to fit, never below 16.
    */
    static float fittedFontHeight (float textWidth, int width) noexcept;

    /** The height of the number's area: 60 % of the display's height, truncated. */
    static int valueAreaHeight (int height) noexcept;

    void paint (juce::Graphics& g) override;

private:
    juce::String label;
    float value = 0.0f;
    juce::String suffix;
    bool integerDisplay = false;
    bool tenthsDisplay = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueDisplay)
};
} // namespace TarnwickDesign
