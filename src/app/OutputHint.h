#pragma once

#include "midi/MidiService.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The band at the foot of the window shown while nothing can be heard: no MIDI
    output is there but the program's own port. It says why, on this system, and the
    two steps that make a sound; the main component's device poll hides it once an
    output appears. Message thread only.
*/
class OutputHint : public juce::Component
{
public:
    /** Why nothing can be heard. */
    enum class Cause
    {
        noSequencer, ///< Linux without the ALSA sequencer (/dev/snd/seq)
        noSynthesizer, ///< Linux with the sequencer, but no synthesizer's input to play to
        noOutput ///< another system without any MIDI output
    };

    OutputHint();

    /** The cause on this computer; `sequencerDevice` is where Linux has its sequencer. */
    static Cause causeHere (const juce::File& sequencerDevice = juce::File ("/dev/snd/seq"));

    /** What the band says for a cause (its first line is drawn bold). */
    static juce::String textFor (Cause cause);

    /** Shows the band when `outputs` holds no output but the program's own, with
        the text for the cause `findCause` gives then; hides it otherwise. Returns
        whether it is shown.
    */
    bool update (const juce::Array<juce::MidiDeviceInfo>& outputs);

    /** The text shown (or shown last). */
    const juce::String& getText() const noexcept { return text; }

    /** Finds the cause when the band is shown (tests put a fixed one here). */
    std::function<Cause()> findCause = []
    { return causeHere(); };

    void paint (juce::Graphics& g) override;

    static constexpr int preferredHeight = 96;

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputHint)
};
