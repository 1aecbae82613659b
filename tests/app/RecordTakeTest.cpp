/*
 * Records takes through the Rec, Play and Stop buttons and follows them through the save dialog
 * into a MIDI file, or through cancelling and failure back to the dialog. Service, engine and
 * recorder share one manual clock, so the times in the file can be worked out exactly and compared
 * with the messages the virtual synth received. Dialogs and boxes do not block: the fixture
 * collects them, and a test answers through pendingTakeFile or pendingAnswer, which moves the take
 * on to its next state. A take that is waiting for an answer blocks a new recording.
 */
#include "MainComponentFixture.h"

#include "support/ManualClock.h"
#include "support/MidoCheck.h"
#include "support/NoteLedger.h"
#include "ui/kit/Colors.h"

#include <cmath>
#include <regex>

namespace
{
/** The main component with its engine and recorder on a virtual clock: the test
        plays the engine's timer itself and answers the dialogs.
    */
struct RecordTake : public MainComponentFixture
{
    RecordTake()
    {
        // createTempFile returns an unused name and creates nothing, so the folder is made in a
        // second step.
        folder = juce::File::createTempFile ("pelmora-takes");
        folder.createDirectory();
        service.setTimeSource (clock.source());
        synth = service.addOutput ("Synth", "synth");
        build();
        boxes.clear();

        // Without the engine's own timer, playUntil is what moves the music; a real timer would
        // add ticks at times the tests do not control.
        engine().setTimerEnabled (false);
        engine().setTimeSource (clock.source());
        main->takeRecorder.setTimeSource (clock.source());

        // The lock is held to the end of the constructor. The fixed seed makes the engine's random
        // choices the same in each run.
        const juce::ScopedLock sl (engine().engineLock);
        engine().rng.seed (3);
        engine().voices[0].midiDeviceID = synth;
        engine().voices[0].midiChannel = 4;
    }

    ~RecordTake() override { folder.deleteRecursively(); }

    void playUntil (double ms)
    {
        // Each millisecond of virtual time gets one timer callback, the clock moving first. From
        // 1200 the first tick therefore falls at 1201, and a loop up to 1800 ends with a tick at
        // exactly 1800.
        while (clock.now() < ms)
        {
            clock.advance (1.0);
            engine().hiResTimerCallback();
        }
    }

    /** Rec on, Play, 1.5 s, Stop: the save dialog is up. */
    void recordATake()
    {
        // Recording is armed before playback starts, so the take holds the first note. The end is
        // relative to the current time, so a test can record more than once.
        click (main->recButton);
        click (main->playButton);
        playUntil (clock.now() + 1500.0);
        click (main->stopButton);
    }

    ManualClock clock;
    juce::String synth;
    juce::File folder;
};
} // namespace

TEST_F (RecordTake, RecThenStopOffersTheTakeUnderADatedNameAndSavesWhatWasPlayed)
{
    // A home without a documents folder: the first take is offered in a folder that exists.
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const ScopedHome scopedHome (home);

    EXPECT_FALSE (main->recButton.getToggleState());
    click (main->recButton);
    EXPECT_TRUE (main->takeRecorder.isRecording());
    EXPECT_TRUE (main->recButton.getToggleState());
    EXPECT_EQ (main->recButton.findColour (juce::TextButton::buttonColourId), TarnwickDesign::Colors::error);

    // Rec was pressed at an earlier time than Play. The 1200 ms between them must not appear in
    // the file, whose tick 0 is the first note.
    clock.set (1200.0);
    click (main->playButton);
    playUntil (1800.0);
    main->tempoSlider.setValue (150.0, juce::sendNotificationSync); // a tempo change mid-take
    playUntil (2600.0);
    click (main->stopButton);

    EXPECT_FALSE (main->takeRecorder.isRecording());
    EXPECT_FALSE (main->recButton.getToggleState());
    EXPECT_FALSE (main->recButton.isEnabled()) << "no new take while this one waits for an answer";
    ASSERT_EQ (saveDialogs.size(), 1u);
    EXPECT_EQ (saveDialogs[0].title, "Save Take");
    EXPECT_EQ (saveDialogs[0].wildcard, "*.mid");
    EXPECT_EQ (saveDialogs[0].proposed.getParentDirectory(), home) << "the first take: the folder sets are saved in, here home";
    const auto proposed = saveDialogs[0].proposed.getFileName().toStdString();
    // The pattern checks the form of the date and time, eight and six digits, since the actual
    // moment differs from run to run.
    EXPECT_TRUE (std::regex_match (proposed, std::regex ("pelmora-20[0-9]{6}-[0-9]{6}\\.mid"))) << proposed;

    pendingTakeFile (folder.getChildFile ("first")); // typed without an extension
    const auto file = folder.getChildFile ("first.mid");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (main->recButton.isEnabled());
    EXPECT_EQ (titles(), juce::StringArray()) << "a take saved whole is told without a box";
    EXPECT_TRUE (main->statusNote.isVisible());
    EXPECT_TRUE (main->statusNote.getText().startsWith ("Saved the take \"first.mid\"")) << main->statusNote.getText();

    // What mido reads is what the synth received, at the times it received it.
    const auto sent = service.getSentMessages (synth);
    const auto ons = NoteLedger::noteOns (service, synth);
    ASSERT_FALSE (ons.empty());
    // The first note falls on the first tick after Play, 1 ms past 1200, and is the origin of the
    // ticks worked out below.
    const auto start = ons.front().timeMs;
    EXPECT_EQ (start, 1201.0);
    // The file has 960 ticks per quarter note. At 120 BPM a quarter lasts 500 ms, which gives 1.92
    // ticks per ms; at 150 BPM it lasts 400 ms, which gives 2.4. The change at 1800 lies at 599 *
    // 1.92 = 1150.08.
    const auto changeTick = (1800.0 - start) * 1.92;
    // Rounding happens once, at the end, and the part before the change stays unrounded, so errors
    // do not add up. For 2600 ms this gives 1150.08 + 800 * 2.4 = 3070.08, so the take ends at
    // tick 3070.
    const auto tickOf = [=] (double t)
    { return (juce::int64) std::llround (t < 1800.0 ? (t - start) * 1.92 : changeTick + (t - 1800.0) * 2.4); };

    MidiExpectation expected;
    expected.title = "first";
    // Tempos are in microseconds per quarter note, as MIDI files store them: 500000 is 120 BPM and
    // 400000 is 150 BPM.
    expected.tempos = { { 0, 500000 }, { std::llround (changeTick), 400000 } };
    expected.endTick = tickOf (2600.0);
    expected.tracks = { { "voice 1", MidiExpectation::notesFrom (sent, tickOf, -1) } };
    EXPECT_EQ (expected.tracks[0].notes.front().channel, 4);
    EXPECT_EQ (checkWithMido (file, expected), "");

    // The next take is offered in the folder used last.
    recordATake();
    ASSERT_EQ (saveDialogs.size(), 2u);
    EXPECT_EQ (saveDialogs[1].proposed.getParentDirectory(), folder);
}

TEST_F (RecordTake, CancelAsksWhetherToDiscardAndNoGoesBackToTheDialog)
{
    recordATake();
    ASSERT_EQ (saveDialogs.size(), 1u);

    // An empty file stands for a cancelled dialog. It does not drop the take at once but leads to
    // the question.
    pendingTakeFile ({});
    ASSERT_EQ (titles(), juce::StringArray ({ "Discard Take?" }));
    click (main->recButton);
    EXPECT_FALSE (main->takeRecorder.isRecording()) << "Rec waits for the answer";

    pendingAnswer (false);
    ASSERT_EQ (saveDialogs.size(), 2u) << "no: the dialog again";
    pendingTakeFile ({});
    ASSERT_EQ (boxes.size(), 2u);
    pendingAnswer (true);

    EXPECT_TRUE (main->recButton.isEnabled());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    click (main->recButton);
    EXPECT_TRUE (main->takeRecorder.isRecording()) << "a new take can begin";
}

TEST_F (RecordTake, AFailedSaveKeepsTheTakeUntilItIsSavedElsewhere)
{
    recordATake();
    // The folder "missing" does not exist, so the write must fail, and the box has to name the
    // path.
    pendingTakeFile (folder.getChildFile ("missing/take.mid"));
    ASSERT_EQ (titles(), juce::StringArray ({ "Save Failed" }));
    EXPECT_TRUE (boxes[0].text.contains ("missing")) << boxes[0].text;

    // Closing the failure box brings the save dialog up again with the same take.
    pendingAnswer (true);
    ASSERT_EQ (saveDialogs.size(), 2u);
    pendingTakeFile (folder.getChildFile ("take.mid"));
    EXPECT_TRUE (folder.getChildFile ("take.mid").existsAsFile());
    EXPECT_EQ (boxes.size(), 1u) << "only the failure had a box";
    EXPECT_TRUE (main->statusNote.getText().startsWith ("Saved the take \"take.mid\""));
}

TEST_F (RecordTake, RenamingOntoAnExistingTakeAsksFirst)
{
    folder.getChildFile ("old.mid").replaceWithText ("precious");
    recordATake();
    // The user typed "old", but the name written is "old.mid", which exists. The dialog could not
    // have asked about that name, so the program has to.
    pendingTakeFile (folder.getChildFile ("old"));
    ASSERT_EQ (titles(), juce::StringArray ({ "Replace File?" }));
    pendingAnswer (false);
    EXPECT_EQ (folder.getChildFile ("old.mid").loadFileAsString(), "precious");
    ASSERT_EQ (saveDialogs.size(), 2u) << "the take is offered again";
}

TEST_F (RecordTake, ATakeWithoutNotesIsNotOffered)
{
    click (main->recButton);
    playUntil (1500.0); // stopped: nothing plays
    // A second click on Rec ends the take without Stop. The timer callbacks ran, but the engine
    // was not started, so the take is empty.
    click (main->recButton);
    EXPECT_TRUE (saveDialogs.empty());
    EXPECT_EQ (titles(), juce::StringArray ({ "Nothing Recorded" }));
    EXPECT_TRUE (main->recButton.isEnabled());
}

// No device at all, as on a machine without MIDI: the take still holds what the
// voices played, one track per voice.
TEST_F (RecordTake, VoicesWithoutADeviceAreInTheTake)
{
    // The step lengths are worked out from each voice's division while the lock is held, and used
    // at the end to predict the note counts.
    double stepMs[3] {};
    click (main->voiceList.addButton);
    click (main->voiceList.addButton);
    {
        const juce::ScopedLock sl (engine().engineLock);
        ASSERT_EQ (engine().voices.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            auto& v = engine().voices[i];
            // The fixture routed the first voice to the synth, so the device is cleared on each
            // voice, not just on the two new ones.
            v.midiDeviceID = {};
            v.midiDeviceName = {};
            // Voices 0 to 2 get channels 2 to 4. Track 0 of the file is the tempo track, so voice
            // i is track i + 1, and the check below expects channel t + 1.
            v.midiChannel = (int) i + 2;
            v.isMuted = false;
            v.gateProbability = 1.0f;
            std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
            stepMs[i] = SequencerEngine::stepDurationFor (v.division, engine().tempo);
        }
    }

    click (main->recButton);
    click (main->playButton);
    playUntil (clock.now() + 4000.0);
    // The clock moves without a timer callback, so Stop comes later than the last tick and does
    // not coincide with a step.
    clock.advance (10.0); // Stop between two steps
    click (main->stopButton);

    EXPECT_TRUE (service.getSentMessages (synth).empty()) << "nothing went to a device";
    ASSERT_EQ (titles(), juce::StringArray()) << "no \"Nothing Recorded\"";
    ASSERT_EQ (saveDialogs.size(), 1u);
    pendingTakeFile (folder.getChildFile ("unrouted.mid"));
    ASSERT_EQ (titles(), juce::StringArray());
    EXPECT_TRUE (main->statusNote.getText().startsWith ("Saved the take")) << main->statusNote.getText();

    juce::FileInputStream in (folder.getChildFile ("unrouted.mid"));
    juce::MidiFile file;
    ASSERT_TRUE (file.readFrom (in));
    ASSERT_EQ (file.getNumTracks(), 4) << "the tempo track and one per voice";

    for (int t = 1; t < 4; ++t)
    {
        // The track is copied because updateMatchedPairs changes it and the file hands out a const
        // one. Without the pairing, noteOffObject would be null for each note.
        auto track = *file.getTrack (t);
        track.updateMatchedPairs();
        int ons = 0;
        juce::String name;
        for (auto* e : track)
        {
            if (e->message.isTrackNameEvent() || e->message.isTextMetaEvent())
                name = e->message.getTextFromTextMetaEvent();
            if (! e->message.isNoteOn())
                continue;
            ++ons;
            EXPECT_EQ (e->message.getChannel(), t + 1);
            EXPECT_NE (e->noteOffObject, nullptr) << "every note ends";
        }
        EXPECT_EQ (name, "voice " + juce::String (t));
        // One note either way is allowed for the steps at the edges of the 4 s. A step of 500 ms,
        // for example, would give 8 notes, with 7 to 9 accepted.
        EXPECT_NEAR (ons, 4000.0 / stepMs[t - 1], 1.0) << "every step of 4 s: " << name;
    }
}

TEST_F (RecordTake, QuittingWhileRecordingOffersTheTakeFirst)
{
    int quits = 0;
    // The callback stands for quitting. It runs at once here, and later has to wait until the take
    // is saved or discarded.
    main->settleTakeThen ([&quits] { ++quits; });
    EXPECT_EQ (quits, 1) << "nothing recorded: at once";

    recordATake();
    pendingTakeFile ({});
    click (main->recButton); // a take armed again
    ASSERT_FALSE (main->takeRecorder.isRecording()) << "Rec waits for the answer";
    pendingAnswer (false); // back to the dialog
    pendingTakeFile (folder.getChildFile ("kept.mid"));
    ASSERT_EQ (saveDialogs.size(), 2u);

    click (main->recButton);
    click (main->playButton);
    playUntil (clock.now() + 600.0);
    // The running recording is ended by the call itself, without Stop, and its take goes to the
    // dialog while the callback is held back.
    main->settleTakeThen ([&quits] { ++quits; });
    EXPECT_FALSE (main->takeRecorder.isRecording());
    ASSERT_EQ (saveDialogs.size(), 3u);
    EXPECT_EQ (quits, 1) << "the take waits for an answer";
    // Cancelling and then agreeing to discard also settles the take, so the held callback runs
    // now, and the take saved earlier is untouched.
    pendingTakeFile ({});
    pendingAnswer (true);
    EXPECT_EQ (quits, 2) << titles().joinIntoString (", ");
    EXPECT_TRUE (folder.getChildFile ("kept.mid").existsAsFile());
}
