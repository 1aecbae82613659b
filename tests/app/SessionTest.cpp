/*
 * Drives the main component through its own controls, shortcuts and close request, then compares
 * the engine, the undo history, the window title and the files on disk. A test calls build()
 * before it touches main. Dialogs are not answered by a person: each one is recorded in boxes, and
 * its callback waits in pendingChoice or pendingFile until the test calls it with an answer.
 * Engine state is read under engineLock, in helpers or short scopes, so the lock is released again
 * before the next call into main.
 */
#include "MainComponentFixture.h"

#include "ui/kit/ComponentProbe.h"

namespace
{
// Gives each test a folder of its own for sets and settings, plus locked access to the engine's
// voices.
struct Session : public MainComponentFixture
{
    Session()
    {
        // createTempFile only picks an unused name, so the directory still has to be made before
        // anything can be saved in it.
        folder = juce::File::createTempFile ("pelmora-session");
        folder.createDirectory();
    }

    ~Session() override { folder.deleteRecursively(); }

    // Returns a copy made while the lock is held, so a test can keep a voice from before an edit
    // and compare it with the one at the same index afterwards.
    Voice voice (int i)
    {
        const juce::ScopedLock sl (engine().engineLock);
        return engine().voices[(size_t) i];
    }

    int numVoices()
    {
        const juce::ScopedLock sl (engine().engineLock);
        return (int) engine().voices.size();
    }

    void removeVoiceWithTheTrashButton (int i)
    {
        // triggerClick posts the click as a message instead of running it here. The condition
        // below is never true, so the pump keeps delivering messages until its time is up.
        main->voiceList.rows[(size_t) i]->trashButton.triggerClick();
        pumpMessagesUntil ([]
                           { return false; },
                           30); // the click, then the removal
    }

    juce::File folder;
};

// An em dash with a space on each side, written as UTF-8 bytes and wrapped in CharPointer_UTF8
// because juce::String takes a plain char pointer to be ASCII.
const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));
} // namespace

// Six steps go onto the history: two adds, then device, channel and length of the second voice,
// then its removal. The test undoes the removal, redoes it, and then undoes all six in turn, from
// two voices back up to three and down to the single one it started with.
TEST_F (Session, UndoRestoresARemovedVoiceWithItsPatternDeviceAndChannel)
{
    // The outputs are registered before build(), and the device menu then offers Synth B under id
    // 3, which the check on midiDeviceID confirms.
    service.addOutput ("Synth A", "a");
    service.addOutput ("Synth B", "b");
    build();
    click (main->voiceList.addButton);
    click (main->voiceList.addButton);
    ASSERT_EQ (numVoices(), 3);

    // Voice 2 on Synth B, channel 7, length 20, through its row.
    auto* row = main->voiceList.rows[1].get();
    row->deviceMenu.setSelectedId (3, juce::sendNotificationSync);
    row->channelMenu.setSelectedId (7, juce::sendNotificationSync);
    row->lengthSlider.setValue (20.0, juce::sendNotificationSync);
    const auto kept = voice (1);
    ASSERT_EQ (kept.midiDeviceID, "b");
    ASSERT_EQ (kept.midiChannel, 7);

    removeVoiceWithTheTrashButton (1);
    ASSERT_EQ (numVoices(), 2);
    // The third voice has moved up to index 1. Its different pattern shows that the chosen voice
    // went, not just that the count fell.
    EXPECT_NE (voice (1).sequence, kept.sequence);

    main->undo();
    ASSERT_EQ (numVoices(), 3);
    const auto back = voice (1);
    EXPECT_EQ (back.sequence, kept.sequence);
    EXPECT_EQ (back.gatePattern, kept.gatePattern);
    EXPECT_EQ (back.midiDeviceID, "b");
    EXPECT_EQ (back.midiDeviceName, "Synth B");
    EXPECT_EQ (back.midiChannel, 7);
    EXPECT_EQ (back.sequenceLength, 20);
    // Rows are looked up in the list again from here on, because the pointer in row was taken
    // before the removal.
    ASSERT_EQ (main->voiceList.rows.size(), 3u);
    EXPECT_EQ (main->voiceList.rows[1]->deviceMenu.getText(), "Synth B");
    EXPECT_EQ (main->voiceList.rows[1]->channelMenu.getText(), "Ch7");

    main->redo();
    EXPECT_EQ (numVoices(), 2);

    // Undo walks back through the edits of the row, one control at a time.
    main->undo();
    // The undo before this one took back the redone removal; this one takes the length from 20 to
    // 16.
    main->undo();
    EXPECT_EQ (voice (1).sequenceLength, 16);
    EXPECT_EQ (main->voiceList.rows[1]->lengthSlider.getValue(), 16.0);
    main->undo();
    EXPECT_EQ (voice (1).midiChannel, 1);
    main->undo();
    EXPECT_TRUE (voice (1).midiDeviceID.isEmpty());
    main->undo();
    main->undo();
    EXPECT_EQ (numVoices(), 1); // back to the start: the two adds undone
}

// A set keeps at least one voice, so this click must change nothing. If it still left a step on
// the history, the user's next undo would appear to do nothing.
TEST_F (Session, RemovingTheLastVoiceLeavesNoUndoStep)
{
    build();
    removeVoiceWithTheTrashButton (0);
    EXPECT_EQ (numVoices(), 1);
    EXPECT_FALSE (main->session.undoManager.canUndo());
}

// A load is an undoable step like any edit. The tempo goes 120, 90 (saved), 120 by undo, 90 by the
// load, and 120 again when the load is undone, along with the pattern held in before.
TEST_F (Session, UndoOfALoadBringsBackTheSetBefore)
{
    build();
    const auto before = voice (0).sequence;
    const auto file = folder.getChildFile ("slow.json");
    main->tempoSlider.setValue (90.0, juce::sendNotificationSync);
    main->saveChosenFile (file);
    main->undo(); // tempo back to 120 in the running set; the file keeps 90
    main->loadChosenFile (file);
    {
        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().tempo, 90.0f);
    }
    EXPECT_EQ (main->getWindowTitle(), "Pelmora" + dash + "slow.json");

    main->undo();
    {
        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().tempo, 120.0f);
    }
    EXPECT_EQ (voice (0).sequence, before);
    EXPECT_EQ (main->tempoSlider.getValue(), 120.0);
}

TEST_F (Session, TheTitleNamesTheFileAndMarksUnsavedChanges)
{
    build();
    EXPECT_EQ (main->getWindowTitle(), "Pelmora");
    EXPECT_FALSE (main->session.hasUnsavedChanges());

    main->voiceList.rows[0]->muteButton.triggerClick();
    pumpMessagesUntil ([]
                       { return false; },
                       10);
    EXPECT_EQ (main->getWindowTitle(), "Pelmora *");

    main->saveChosenFile (folder.getChildFile ("my set.json"));
    EXPECT_EQ (main->getWindowTitle(), "Pelmora" + dash + "my set.json");

    main->syncOffsetSlider.setValue (-5.0, juce::sendNotificationSync);
    EXPECT_EQ (main->getWindowTitle(), "Pelmora" + dash + "my set.json *");
    main->undo();
    EXPECT_EQ (main->getWindowTitle(), "Pelmora" + dash + "my set.json") << "back to what was saved";

    // Playing changes the patterns, not the set the user made.
    engine().setTimerEnabled (false);
    {
        const juce::ScopedLock sl (engine().engineLock);
        // Writes a step straight into the engine, past the session, as playback would. The answer
        // must stay false, so pattern contents cannot count as a difference from the saved set.
        engine().voices[0].sequence[0] = 99;
    }
    EXPECT_FALSE (main->session.hasUnsavedChanges());
}

TEST_F (Session, TheClosePromptsThreeAnswers)
{
    build();
    const auto file = folder.getChildFile ("set.json");
    main->saveChosenFile (file);
    const auto savedText = file.loadFileAsString();

    // Adds one to the current tempo instead of setting a fixed value, so each round makes a real
    // change: 121, 122, then 123.
    const auto makeChange = [this]
    { main->tempoSlider.setValue (main->tempoSlider.getValue() + 1.0, juce::sendNotificationSync); };

    struct Case
    {
        MainComponent::SaveChoice answer;
        int quits;
        bool written;
    };

    // Saving comes last because it rewrites the file: after it, the text would differ from
    // savedText whatever a later answer did. Cancel and discard both leave the change unsaved;
    // they differ in whether the program quits.
    for (auto c : { Case { MainComponent::SaveChoice::cancel, 0, false },
                    Case { MainComponent::SaveChoice::discard, 1, false },
                    Case { MainComponent::SaveChoice::save, 1, true } })
    {
        SCOPED_TRACE ((int) c.answer);
        quits = 0;
        boxes.clear();
        makeChange();
        // Closes the undo transaction, so that the next round's tempo change does not join this
        // one.
        main->session.undoManager.beginNewTransaction();

        main->requestClose();
        main->requestClose(); // a second close while the question is open asks nothing more
        ASSERT_EQ (boxes.size(), 1u);
        EXPECT_EQ (boxes[0].title, "Unsaved Changes");
        EXPECT_TRUE (boxes[0].text.contains ("\"set.json\""));
        EXPECT_EQ (quits, 0) << "nothing closes before the answer";

        // The exchange empties pendingChoice before the callback runs, so an answered question
        // cannot be answered twice.
        std::exchange (pendingChoice, nullptr) (c.answer);
        EXPECT_EQ (quits, c.quits);
        EXPECT_EQ (file.loadFileAsString() != savedText, c.written);
        EXPECT_EQ (main->session.hasUnsavedChanges(), ! c.written);
        EXPECT_EQ (boxes.size(), 1u) << "a save on the way out shows no box";
    }

    // Nothing unsaved: no question.
    quits = 0;
    boxes.clear();
    // The last round saved the set, so this close goes straight through.
    main->requestClose();
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (boxes.empty());
}

TEST_F (Session, TheLastFolderIsKeptBetweenRuns)
{
    const auto file = folder.getChildFile ("settings/Pelmora.settings");
    {
        // The inner scope destroys the first object, so the second one below can know the folder
        // only from the file. The settings subfolder does not exist beforehand and has to be
        // created along the way.
        AppSettings settings (file);
        EXPECT_EQ (settings.lastFolder(), juce::File());
        settings.setLastFolder (folder);
    }
    EXPECT_TRUE (file.existsAsFile()) << "written at once";
    AppSettings again (file);
    EXPECT_EQ (again.lastFolder(), folder);
}

TEST_F (Session, SavingOnTheWayOutAsksForAFileWhenTheSetHasNone)
{
    build();
    main->tempoSlider.setValue (100.0, juce::sendNotificationSync);
    boxes.clear();

    main->requestClose();
    std::exchange (pendingChoice, nullptr) (MainComponent::SaveChoice::save);
    // The first box is the question about unsaved changes, the second the file dialog that the
    // Save answer led to. Quitting has to wait for that one too.
    ASSERT_EQ (boxes.size(), 2u);
    EXPECT_EQ (boxes[1].title, "Save Set");
    EXPECT_EQ (quits, 0);

    // Cancelling the dialog keeps the window; choosing a file writes it, then quits.
    std::exchange (pendingFile, nullptr) (juce::File());
    EXPECT_EQ (quits, 0);
    // Closing again must ask again: a cancelled file dialog may not leave the earlier close
    // pending, or this request would be ignored as a second one.
    main->requestClose();
    std::exchange (pendingChoice, nullptr) (MainComponent::SaveChoice::save);
    // The name is given without an extension, and the file is expected as late.json.
    std::exchange (pendingFile, nullptr) (folder.getChildFile ("late"));
    EXPECT_TRUE (folder.getChildFile ("late.json").existsAsFile());
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (main->session.hasUnsavedChanges());
}

TEST_F (Session, SaveAndLoadOpenInTheFolderUsedLastEvenAfterARestart)
{
    build();
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto firstFolder = documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    main->handleShortcut (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    ASSERT_NE (pendingFile, nullptr);
    EXPECT_EQ (boxes.back().title, "Load Set");
    EXPECT_EQ (juce::File (boxes.back().text), firstFolder) << "the first dialog opens in the documents, or at home without them";

    const auto set = folder.getChildFile ("mine.json");
    // Written by the test itself, so the folder becomes the last one used through the load, not
    // through an earlier save.
    set.replaceWithText (juce::JSON::toString (engine().toJSON()));
    std::exchange (pendingFile, nullptr) (set);
    EXPECT_EQ (main->session.currentFile, set);

    main->handleShortcut (juce::KeyPress ('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (boxes.back().title, "Save Set");
    EXPECT_EQ (juce::File (boxes.back().text), set) << "Save As offers the set's own name in its folder";
    std::exchange (pendingFile, nullptr) (juce::File());

    // The next run remembers it.
    main = nullptr;
    // The old main was destroyed first, so the folder can reach the new one only through something
    // that outlives it.
    build();
    main->handleShortcut (juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (juce::File (boxes.back().text), folder);
}

TEST_F (Session, SaveProposesTheSetsNameOrUntitledInAFolderThatExists)
{
    const auto home = folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const ScopedHome scopedHome (home);
    // An assert, not an expectation: if the home folder were not redirected, the test must stop
    // before it saves into the real one.
    ASSERT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), home);

    // Opens Save As and returns the path it proposes. The dialog stays pending, so the caller has
    // to answer it through pendingFile.
    const auto saveAs = [this]
    {
        boxes.clear();
        main->handleShortcut (juce::KeyPress ('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
        EXPECT_EQ (boxes.size(), 1u);
        // An EXPECT does not stop the lambda, so an empty list is handled here before back() is
        // called on it.
        return boxes.empty() ? juce::File() : juce::File (boxes.back().text);
    };

    build();
    EXPECT_EQ (saveAs(), home.getChildFile ("Untitled.json")) << "no documents folder: home, not a file named after it";
    std::exchange (pendingFile, nullptr) (juce::File());

    const auto documents = home.getChildFile ("Documents");
    ASSERT_TRUE (documents.createDirectory());
    EXPECT_EQ (saveAs(), documents.getChildFile ("Untitled.json"));

    // The name typed over the proposal is saved, and shown without a box.
    std::exchange (pendingFile, nullptr) (documents.getChildFile ("first take"));
    EXPECT_TRUE (documents.getChildFile ("first take.json").existsAsFile());
    // The one box is the dialog recorded by saveAs(); the save itself reports through the status
    // note.
    EXPECT_TRUE (boxes.size() == 1u && main->statusNote.isVisible());
    EXPECT_EQ (saveAs(), documents.getChildFile ("first take.json")) << "then the set's own name, in the folder used last";
    std::exchange (pendingFile, nullptr) (juce::File());

    // A last folder that has gone since falls back to the documents.
    const auto gone = folder.getChildFile ("gone");
    ASSERT_TRUE (gone.createDirectory());
    main->settings.setLastFolder (gone);
    // Deleted after it was stored, so the settings now name a missing folder. The proposal keeps
    // the set's name and changes only the folder.
    gone.deleteRecursively();
    EXPECT_EQ (saveAs(), documents.getChildFile ("first take.json"));
    std::exchange (pendingFile, nullptr) (juce::File());
}

TEST_F (Session, CtrlSSavesASetThatHasAFileInPlaceAndCtrlShiftSAsksForANewOne)
{
    build();
    main->handleShortcut (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0));
    ASSERT_EQ (titles(), juce::StringArray ({ "Save Set" })) << "a new set has no file: Save asks for one";
    const auto set = folder.getChildFile ("mine.json");
    std::exchange (pendingFile, nullptr) (set);
    ASSERT_TRUE (set.existsAsFile());

    struct Way
    {
        const char* name;
        std::function<void()> save;
    };
    const Way ways[] = {
        { "Ctrl+S", [this] { main->handleShortcut (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)); } },
        { "the Save button", [this] { click (main->saveButton); } },
    };

    // Incremented before use, so the two rounds save 101 and 102. Each must write a new value, and
    // whole numbers this small compare exactly as floats.
    float tempo = 100.0f;
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        boxes.clear();
        main->tempoSlider.setValue (++tempo, juce::sendNotificationSync);
        ASSERT_TRUE (main->session.hasUnsavedChanges());

        way.save();
        EXPECT_TRUE (boxes.empty()) << "no dialog, no box";
        EXPECT_EQ (pendingFile, nullptr);
        EXPECT_FALSE (main->session.hasUnsavedChanges());
        EXPECT_EQ (main->statusNote.getText(), "Saved \"mine.json\"");
        EXPECT_EQ ((float) juce::JSON::parse (set.loadFileAsString())["globalParameters"]["tempo"], tempo) << "written in place";
    }

    // Unlike plain Save, this asks even though the set already has a file.
    main->handleShortcut (juce::KeyPress ('s', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (titles(), juce::StringArray ({ "Save Set" }));
    EXPECT_EQ (juce::File (boxes.back().text), set);
    std::exchange (pendingFile, nullptr) (folder.getChildFile ("copy.json"));
    EXPECT_EQ (main->session.currentFile, folder.getChildFile ("copy.json")) << "Save As moves the set to its new file";
}
