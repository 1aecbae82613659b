/*
 * Checks the hint about silent MIDI output in three stages: its wording for each cause, the choice
 * of cause from a device file on Linux, and its behaviour in the main window. The window test
 * swaps the cause lookup for a fixed one and calls the timer callback by hand, so neither the
 * machine's MIDI setup nor real time decides the result. It goes from the own port alone to a
 * listed synthesizer and back, and the voice list must give up and regain its room at each change.
 */
#include "MainComponentFixture.h"

namespace
{
/** Pixels near white: the band's text on its dark ground. */
int brightPixels (const juce::Image& image)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.7f ? 1 : 0;
    return n;
}
} // namespace

TEST (OutputHintText, NamesTheCauseAndTheTwoStepsOfEachSystem)
{
    struct Case
    {
        OutputHint::Cause cause;
        // saysNot holds advice that belongs to another cause or system, so a text that mixes them
        // fails.
        std::vector<const char*> says, saysNot;
    };
    const Case cases[] = {
        { OutputHint::Cause::noSequencer,
          { "no ALSA sequencer (/dev/snd/seq is missing)", "sudo modprobe snd-seq", "fluidsynth -a pulseaudio -m alsa_seq", "device menu", "\"Pelmora Out\"" },
          { "macOS", "snd-virmidi" } },
        { OutputHint::Cause::noSynthesizer,
          { "no synthesizer is running", "fluidsynth -a pulseaudio -m alsa_seq", "device menu", "\"Pelmora Out\"" },
          { "modprobe", "macOS", "snd-virmidi" } },
        { OutputHint::Cause::noOutput,
          { "there is no MIDI output", "device menu" },
          { "ALSA", "fluidsynth", "Pelmora Out" } },
    };

    for (const auto& c : cases)
    {
        const auto text = OutputHint::textFor (c.cause);
        SCOPED_TRACE (text);
        EXPECT_TRUE (text.startsWith ("Nothing can be heard yet: "));
        for (auto* phrase : c.says)
            EXPECT_TRUE (text.contains (phrase)) << phrase;
        for (auto* phrase : c.saysNot)
            EXPECT_FALSE (text.contains (phrase)) << phrase;
        // Lines are counted from the text's own breaks; wrapping in a narrow window is not
        // measured here.
        EXPECT_LE (juce::StringArray::fromLines (text).size(), 4) << "it fits the band";
    }
}

#if JUCE_LINUX
TEST (OutputHintText, OnLinuxTheCauseFollowsTheSequencerDevice)
{
    // TemporaryFile picks a name without creating the file, so the first check sees a missing
    // device and the second, after create(), a present one.
    const juce::TemporaryFile device;
    EXPECT_EQ (OutputHint::causeHere (device.getFile()), OutputHint::Cause::noSequencer);
    ASSERT_TRUE (device.getFile().create());
    EXPECT_EQ (OutputHint::causeHere (device.getFile()), OutputHint::Cause::noSynthesizer);
}
#endif

using OutputHintInTheWindow = MainComponentFixture;

TEST_F (OutputHintInTheWindow, ComesAndGoesWithTheOutputsAtTheDevicePoll)
{
    service.setOwnPortsSupported (true);
    ASSERT_TRUE (service.openOwnPorts());
    build();
    // The exact text compared at the end depends on this fixed cause; otherwise the machine's own
    // sequencer would decide it.
    main->outputHint.findCause = []
    { return OutputHint::Cause::noSynthesizer; };

    // The own port alone makes no sound: the hint is there, below the list, and painted.
    EXPECT_TRUE (boxes.empty());
    ASSERT_TRUE (main->outputHint.isVisible());
    EXPECT_EQ (main->voiceList.getBottom(), main->outputHint.getY());
    EXPECT_EQ (main->outputHint.getBottom(), main->getHeight());
    const auto band = main->createComponentSnapshot (main->outputHint.getBounds());
    EXPECT_GT (brightPixels (band), 2000) << "its text is drawn";

    service.addOutput ("Synth input port", "128:0");
    main->timerCallback();
    EXPECT_FALSE (main->outputHint.isVisible()) << "gone once a synthesizer's input is listed";
    EXPECT_EQ (main->voiceList.getBottom(), main->getHeight()) << "the list has the room back";

    service.removeOutput ("128:0");
    main->timerCallback();
    EXPECT_TRUE (main->outputHint.isVisible()) << "back when it goes";
    EXPECT_EQ (main->outputHint.getText(), OutputHint::textFor (OutputHint::Cause::noSynthesizer));
    EXPECT_TRUE (boxes.empty()) << "never a box";
}
