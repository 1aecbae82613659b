/*
 * Decides from a list of MIDI outputs whether the band is needed, and paints the advice it holds.
 * Each update() looks for an output other than the program's own; without one it asks findCause
 * for the reason, turns that into text and shows the band. paint() only splits the stored text
 * into lines, so the wording and the number of lines are settled in textFor().
 */
#include "OutputHint.h"

#include "ui/kit/Colors.h"

OutputHint::OutputHint()
{
    setWantsKeyboardFocus (false);
}

OutputHint::Cause OutputHint::causeHere (const juce::File& sequencerDevice)
{
#if JUCE_LINUX
    // Only the device file is looked for. That no synthesizer runs is concluded from update()
    // having found no other output, not tested here.
    return sequencerDevice.exists() ? Cause::noSynthesizer : Cause::noSequencer;
#else
    juce::ignoreUnused (sequencerDevice);
    return Cause::noOutput;
#endif
}

juce::String OutputHint::textFor (Cause cause)
{
    // The two steps of the README's "Hear it".
    const juce::String steps ("1. Start a synthesizer with its sequencer input, for example (after sudo apt-get install fluidsynth fluid-soundfont-gm):   "
                              "fluidsynth -a pulseaudio -m alsa_seq /usr/share/sounds/sf2/FluidR3_GM.sf2\n"
                              "2. Choose it in a voice's device menu (it appears there within two seconds), or connect it to \"Pelmora Out\".");

    switch (cause)
    {
        case Cause::noSequencer:
            return "Nothing can be heard yet: this computer has no ALSA sequencer (/dev/snd/seq is missing), so there is no MIDI output.\n"
                   "Load it with   sudo modprobe snd-seq   and then:\n"
                   + steps;

        case Cause::noSynthesizer:
            return "Nothing can be heard yet: no synthesizer is running. Pelmora makes no sound of its own; it plays MIDI notes into one.\n"
                   + steps;

        case Cause::noOutput:
            break;
    }

    return "Nothing can be heard yet: there is no MIDI output. Pelmora makes no sound of its own; it plays MIDI notes into a synthesizer.\n"
#if JUCE_MAC
           "1. Connect a MIDI instrument, start a software synthesizer, or switch on the IAC Driver in Audio MIDI Setup.\n"
#else
           "1. Connect a MIDI instrument, or start a software synthesizer or a virtual MIDI port.\n"
#endif
           "2. Choose it in a voice's device menu: it appears there within two seconds.";
}

bool OutputHint::update (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    // The program's own port may be in the list but makes nothing audible, so counting it would
    // hide the band too early. An empty list shows the band as well.
    const auto anyToHear = std::any_of (outputs.begin(), outputs.end(), [] (const juce::MidiDeviceInfo& info)
                                        { return info.identifier != MidiService::ownOutputIdentifier(); });

    if (! anyToHear)
    {
        const auto newText = textFor (findCause());
        // The cause can change while the band is up, for example once the sequencer is loaded, so
        // it is found again at each update; the repaint is spared when the text is the same.
        if (newText != text)
        {
            text = newText;
            repaint();
        }
    }

    setVisible (! anyToHear);
    return ! anyToHear;
}

void OutputHint::paint (juce::Graphics& g)
{
    g.fillAll (TarnwickDesign::Colors::surface);
    g.setColour (TarnwickDesign::Colors::error);
    g.fillRect (0, 0, getWidth(), 2);

    // At the preferred height of 96 this leaves 76 pixels: one heading of 22 and three lines of
    // 18, which is just what the longest text, the one for noSequencer, needs.
    auto area = getLocalBounds().reduced (16, 10);
    const auto lines = juce::StringArray::fromLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        g.setColour (TarnwickDesign::Colors::primaryText.withAlpha (i == 0 ? 1.0f : 0.85f));
        g.setFont (juce::Font (i == 0 ? 15.0f : 14.0f, i == 0 ? juce::Font::bold : juce::Font::plain));
        // Each line stays on one row and may be squeezed to 80 percent of its width before it is
        // cut short.
        g.drawFittedText (lines[i], area.removeFromTop (i == 0 ? 22 : 18), juce::Justification::centredLeft, 1, 0.8f);
    }
}
