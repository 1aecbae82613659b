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
    current step while the transport runs. A 33 ms timer repaints only when the
    voice has moved to another step.

    Message thread only: the timer, the mouse handlers and painting all run there.
*/
class MiniVoiceVisualizer : public juce::Component
    , public juce::Timer
{
public:
    /** Starts the 33 ms timer and shows the pointing hand over the view. */
    MiniVoiceVisualizer();
    ~MiniVoiceVisualizer() override;

    /** Shows v, read under lock. v and lock must outlive this view, or be replaced
        first; null shows an empty view.
    */
    void setVoice (Voice* v, juce::CriticalSection& lock);

    /** The colour whose hue and saturation the bars take. */
    void setAccentColour (juce::Colour colour);

    /** Checks the voice's step, and repaints only when it has changed. Called every
        33 ms by the timer.
    */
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
    int readLength() const;
    static juce::String readoutFor (const Snapshot& s, int step);

    Voice* voice = nullptr;
    juce::CriticalSection* voiceLock = nullptr;
    int hoveredStep = -1;
    int lastStep = -1;
    juce::Colour accentColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniVoiceVisualizer)
};
