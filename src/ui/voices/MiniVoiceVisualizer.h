#pragma once

#include "engine/Voice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/**
    The live picture of one voice's pattern: a bar per step in use, as high as the
    step's pitch within the pattern's range; low stubs for steps whose gate is off;
    the step being played outlined, its neighbours fading with distance; and, while
    the mouse is over a step, a read-out of its note and position.

    It only reads the voice, always holding the lock given to `setVoice` (the
    engine's `engineLock`), because the engine thread changes the pattern and the
    current step while the transport runs. While the transport runs, a 33 ms timer
    compares the voice with what was last shown and repaints only the bars whose
    look changed, each from the top of the higher of its old and new bar down (with
    the fading, a move to the next step changes the six bars from two before the
    old step to two after the new one); a new length, pitch range or velocity
    repaints the whole view. While the transport is stopped the timer is off: an
    edit made in the window calls `refresh` itself.

    Message thread only: the timer, the mouse handlers and painting all run there.
*/
class MiniVoiceVisualizer : public juce::Component
    , public juce::Timer
{
public:
    /** Shows the pointing hand over the view; the timer waits for `setTransportRunning`. */
    MiniVoiceVisualizer();
    ~MiniVoiceVisualizer() override;

    /** Shows v, read under lock. v and lock must outlive this view, or be replaced
        first; null shows an empty view.
    */
    void setVoice (Voice* v, juce::CriticalSection& lock);

    /** The colour whose hue and saturation the bars take. */
    void setAccentColour (juce::Colour colour);

    /** Runs the 33 ms timer while the transport runs. Stopping looks at the voice one
        last time (the engine has stopped by then) and switches the timer off.
    */
    void setTransportRunning (bool running);

    /** Compares the voice with what was last shown and repaints the bars that changed
        (each run of neighbouring bars as one area), the whole view when the length,
        the pitch range or the velocity changed, nothing when nothing did.
    */
    void refresh();

    /** Calls `refresh`; every 33 ms while the transport runs. */
    void timerCallback() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The step under the mouse, or -1. */
    int getHoveredStep() const noexcept { return hoveredStep; }

    /** The text of the read-out as it is drawn now, or empty when none is drawn. Takes the lock. */
    juce::String getReadoutText() const;

    /** The sharp name of a MIDI note with note 60 as "C3"; empty outside 0..127. */
    static juce::String noteName (int note);

    /** The opacity of a step's bar at distance d from the current step, as a byte:
        255 for the current step, then 204, 153 and 102, and 102 beyond.
    */
    static juce::uint8 stepAlpha (int step, int currentStep) noexcept;

private:
    /** What a paint needs of the voice, copied under the lock. */
    struct Snapshot
    {
        int length = 0;
        int currentStep = -1;
        int velocity = 0;
        std::vector<int> notes; // first `length` steps; 60 past the pattern's end
        std::vector<bool> gates; // on past the gate pattern's end
    };

    bool readVoice (Snapshot& s) const;
    juce::Rectangle<int> stepArea (int step, int length, float top) const;
    float barTop (const Snapshot& s, int step) const;
    static bool sameBar (const Snapshot& a, const Snapshot& b, int step) noexcept;
    int readLength() const;
    static juce::String readoutFor (const Snapshot& s, int step);

    Voice* voice = nullptr;
    juce::CriticalSection* voiceLock = nullptr;
    int hoveredStep = -1;
    Snapshot shown; // the voice as the view last asked to show it
    bool hasShown = false;
    juce::Colour accentColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniVoiceVisualizer)
};
