#include "MainComponentFixture.h"
#include "support/ManualClock.h"

#include "app/QuitOnSignal.h"
#include "core/ExitSignals.h"

#include <csignal>

namespace
{
/** The main component playing a note on "Synth", with the clock going out to
    "Clock", and a change not saved: what a signal must end without asking.
*/
struct QuitOnSignalTest : public MainComponentFixture
{
    QuitOnSignalTest()
    {
        service.setTimeSource (clock.source());
        synth = service.addOutput ("Synth", "synth");
        clockTarget = service.addOutput ("Clock", "clock");
        ExitSignals::reset();
    }

    /** A fresh main component, a voice on channel 3 of the synth, the clock to "Clock". */
    void prepare()
    {
        build();
        engine().setTimerEnabled (false);
        engine().setTimeSource (clock.source());
        {
            const juce::ScopedLock sl (engine().engineLock);
            engine().voices[0].midiDeviceID = synth;
            engine().voices[0].midiChannel = 3;
        }
        engine().setClockOutputs ({ juce::MidiDeviceInfo ("Clock", clockTarget) });
        main->tempoSlider.setValue (133.0, juce::sendNotificationSync);
    }

    ~QuitOnSignalTest() override { ExitSignals::reset(); }

    /** Plays until a note sounds on the synth. */
    void playUntilANoteSounds()
    {
        engine().start();
        while (main->midiOutputManager.getActiveNotes().empty() && clock.now() < 5000.0)
        {
            clock.advance (1.0);
            engine().hiResTimerCallback();
        }
        ASSERT_FALSE (main->midiOutputManager.getActiveNotes().empty());
        service.clearSentMessages();
    }

    ManualClock clock;
    juce::String synth, clockTarget;
};

TEST_F (QuitOnSignalTest, EachSignalEndsEveryNoteAndTheClockWithoutAsking)
{
    for (const auto signal : { SIGTERM, SIGHUP, SIGINT })
    {
        SCOPED_TRACE (ExitSignals::nameOf (signal));
        prepare();
        ASSERT_TRUE (main->session.hasUnsavedChanges());
        playUntilANoteSounds();
        const auto note = *main->midiOutputManager.getActiveNotes().begin();
        boxes.clear();

        // The callback closes the component, as the application's shutdown does.
        int caught = 0;
        QuitOnSignal quitOnSignal ([&] (int s)
                                   {
                                       caught = s;
                                       main = nullptr; });
        ASSERT_TRUE (quitOnSignal.isActive());

        std::raise (signal); // the handler runs before raise returns
        EXPECT_EQ (caught, 0) << "nothing happens inside the handler";
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        { return caught != 0; },
                                        5000));
        EXPECT_EQ (caught, signal);
        EXPECT_TRUE (boxes.empty()) << "no question about the unsaved change";

        const auto toSynth = service.getSentMessages (synth);
        ASSERT_FALSE (toSynth.empty());
        EXPECT_TRUE (toSynth.front().message.isNoteOff()) << "the sounding note ends first";
        EXPECT_EQ (toSynth.front().message.getNoteNumber(), note.note);
        EXPECT_EQ (toSynth.front().message.getChannel(), 3);

        std::set<int> allNotesOff;
        for (auto& m : toSynth)
            if (m.message.isControllerOfType (123))
                allNotesOff.insert (m.message.getChannel());
        EXPECT_EQ (allNotesOff.size(), 16u);

        const auto toClock = service.getSentMessages (clockTarget);
        EXPECT_TRUE (std::any_of (toClock.begin(), toClock.end(), [] (auto& m)
                                  { return m.message.getRawDataSize() == 1 && m.message.getRawData()[0] == 0xfc; }));

        ExitSignals::reset();
        service.clearSentMessages();
    }
}
} // namespace
