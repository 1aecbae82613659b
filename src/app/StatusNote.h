#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A short message in the window that goes by itself ("Saved \"my set.json\""): how
    a success is told, instead of a box that waits to be dismissed. It never takes a
    click or the keyboard focus. Message thread only.
*/
class StatusNote : public juce::Component
    , private juce::Timer
{
public:
    StatusNote();

    /** Shows the text for `holdMs`, then hides; a new note replaces the one shown. */
    void show (const juce::String& text);

    /** The text shown last. */
    const juce::String& getText() const noexcept { return text; }

    /** The width that fits the text, with its margins. */
    int getPreferredWidth() const;

    void paint (juce::Graphics& g) override;

    /** How long a note stays, in milliseconds. */
    int holdMs = 2500;

    static constexpr int preferredHeight = 32;

private:
    void timerCallback() override;

    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusNote)
};
