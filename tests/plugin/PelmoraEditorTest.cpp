// The plugin's editor on its processor, in-process: the voice list on the plugin's
// session, undo, Load and Save of set files, and what the host changes.

#include "PelmoraEditor.h"

#include "engine/ConfigurationFile.h"
#include "update/VersionBanner.h"

#include <gtest/gtest.h>

#include <thread>

namespace juce
{
// The framework's own dispatch step on this platform (modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** Runs the message loop, its timers too, until `done` or a few seconds have passed. */
bool runUntil (const std::function<bool()>& done)
{
    for (const auto end = juce::Time::getMillisecondCounter() + 5000; juce::Time::getMillisecondCounter() < end;)
    {
        pumpMessages();
        if (done())
            return true;
        juce::Thread::sleep (5);
    }
    return done();
}

void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages();
}

const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);

struct PluginEditor : public ::testing::Test
{
    PluginEditor()
    {
        folder.createDirectory();
        openEditor();
    }

    ~PluginEditor() override
    {
        editor = nullptr;
        processor = nullptr;
        pumpMessages();
        folder.deleteRecursively();
    }

    void openEditor()
    {
        editor.reset (dynamic_cast<PelmoraEditor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        editor->chooseFile = [this] (const juce::String& title, const juce::File&, bool, std::function<void (const juce::File&)> chosen)
        {
            dialogs.add (title);
            pendingChoice = std::move (chosen);
        };
    }

    /** Answers the open file dialog, as the user picking `file` would. */
    void choose (const juce::File& file)
    {
        ASSERT_NE (pendingChoice, nullptr) << "no dialog is open";
        std::exchange (pendingChoice, nullptr) (file);
        pumpMessages();
    }

    SequencerEngine& engine() { return processor->getEngine(); }

    int numVoices()
    {
        const juce::ScopedLock sl (engine().engineLock);
        return (int) engine().voices.size();
    }

    Voice voice (int i)
    {
        const juce::ScopedLock sl (engine().engineLock);
        return engine().voices[(size_t) i];
    }

    /** A set file of `n` voices at `bpm`, written by another session. */
    juce::File writeSetFile (const juce::String& name, int n, float bpm)
    {
        PelmoraProcessor other;
        for (int i = 1; i < n; ++i)
            other.getEngine().addVoice();
        other.getEngine().setTempo (bpm);
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (ConfigurationFile::write (file, other.getEngine().toJSON()).wasOk());
        return file;
    }

    juce::File folder { juce::File::createTempFile ("pelmora-editor") };
    std::unique_ptr<PelmoraProcessor> processor = std::make_unique<PelmoraProcessor>();
    std::unique_ptr<PelmoraEditor> editor;
    juce::StringArray dialogs;
    std::function<void (const juce::File&)> pendingChoice;
};

/** True when c and every parent below `top` are visible (the host shows top). */
bool shownIn (const juce::Component& top, const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p == &top)
            return true;
        if (! p->isVisible())
            return false;
    }
    return false;
}

void forEachChild (juce::Component& c, const std::function<void (juce::Component&)>& f)
{
    for (auto* child : c.getChildren())
    {
        f (*child);
        forEachChild (*child, f);
    }
}
} // namespace

TEST_F (PluginEditor, ShowsEachVoiceWithItsChannelAndNoneOfTheWindowsTransportClockOrDevices)
{
    EXPECT_TRUE (processor->hasEditor());
    click (editor->voiceList.addButton);
    ASSERT_EQ (numVoices(), 2);
    ASSERT_EQ (editor->voiceList.rows.size(), 2u);

    for (auto& row : editor->voiceList.rows)
    {
        EXPECT_FALSE (shownIn (*editor, row->deviceMenu));
        EXPECT_TRUE (shownIn (*editor, row->channelMenu));
        EXPECT_GT (row->channelMenu.getWidth(), 40);
        EXPECT_TRUE (shownIn (*editor, row->visualizer));
    }

    // Nothing of the window's header: no transport buttons, no menu outside the
    // rows (the clock menu), no banner.
    forEachChild (*editor, [this] (juce::Component& c)
                  {
                      if (! shownIn (*editor, c))
                          return;
                      if (auto* button = dynamic_cast<juce::TextButton*> (&c))
                      {
                          EXPECT_FALSE (juce::StringArray ({ "Play", "Pause", "Stop", "Rec" }).contains (button->getButtonText()))
                              << button->getButtonText();
                      }
                      if (dynamic_cast<juce::ComboBox*> (&c) != nullptr)
                      {
                          EXPECT_NE (c.findParentComponentOfClass<VoiceRowComponent>(), nullptr) << "a menu outside the rows";
                      }
                      EXPECT_EQ (dynamic_cast<VersionBanner*> (&c), nullptr); });

    // Resizable, not below a size that keeps the rows usable.
    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), PelmoraEditor::minimumWidth);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), PelmoraEditor::minimumHeight);

    // The pattern views move while the host plays.
    processor->hostPlaying = true;
    editor->timerCallback();
    EXPECT_TRUE (editor->voiceList.rows[0]->visualizer.isTimerRunning());
    processor->hostPlaying = false;
    editor->timerCallback();
    EXPECT_FALSE (editor->voiceList.rows[0]->visualizer.isTimerRunning());

    // The tempo is the host's; before any block, the set's.
    editor->timerCallback();
    EXPECT_EQ (editor->tempoDisplay.getValueText(), "120");
    processor->hostTempo = 133.5;
    editor->timerCallback();
    EXPECT_EQ (editor->tempoDisplay.getValueText(), "133.5");
}

TEST_F (PluginEditor, AddAndRemoveChangeTheProcessorsVoicesAndUndoAndRedoTakeThemBackAndBring)
{
    click (editor->voiceList.addButton);
    ASSERT_EQ (numVoices(), 2);

    click (editor->undoButton);
    EXPECT_EQ (numVoices(), 1);
    EXPECT_EQ (editor->voiceList.rows.size(), 1u);

    EXPECT_TRUE (editor->keyPressed (redoKey));
    EXPECT_EQ (numVoices(), 2);
    EXPECT_EQ (editor->voiceList.rows.size(), 2u);

    // A remove with the row's trash button, undone in its place.
    const auto second = voice (1).sequence;
    click (editor->voiceList.rows[1]->trashButton);
    EXPECT_EQ (numVoices(), 1);
    EXPECT_EQ (editor->voiceList.rows.size(), 1u);
    EXPECT_TRUE (editor->keyPressed (undoKey));
    ASSERT_EQ (numVoices(), 2);
    EXPECT_EQ (voice (1).sequence, second);

    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (numVoices(), 1);
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', 0, 0))) << "a plain z is no shortcut";
}

TEST_F (PluginEditor, StepsMadeInAnEditorThatClosedStillUndoInTheNextOne)
{
    click (editor->voiceList.addButton);
    click (editor->voiceList.rows[0]->muteButton);
    ASSERT_TRUE (voice (0).isMuted);

    editor = nullptr; // the host closes the editor; the processor and its undo stay
    openEditor();
    auto* row = editor->voiceList.rows[0].get();

    editor->undo();
    EXPECT_FALSE (voice (0).isMuted);
    EXPECT_FALSE (row->muteButton.getToggleState()) << "the row follows its voice";
    EXPECT_EQ (editor->voiceList.rows[0].get(), row) << "and is not rebuilt for it";

    editor->undo();
    EXPECT_EQ (numVoices(), 1);
    EXPECT_EQ (editor->voiceList.rows.size(), 1u);
}

TEST_F (PluginEditor, LoadReplacesTheSetAndAFileThatIsNoSetIsToldAndKeepsIt)
{
    const auto good = writeSetFile ("three.json", 3, 96.0f);

    click (editor->loadButton);
    ASSERT_EQ (dialogs, juce::StringArray ("Load Set"));
    choose (good);
    EXPECT_EQ (numVoices(), 3);
    EXPECT_EQ (editor->voiceList.rows.size(), 3u);
    EXPECT_EQ (engine().tempo, 96.0f);
    EXPECT_EQ (processor->getSession().currentFile, good);
    EXPECT_EQ (editor->message.getText(), "Loaded \"three.json\"");
    const auto loaded = engine().toJSON();

    // The window's words for each refusal, in the editor's message line.
    const auto notJson = folder.getChildFile ("broken.json");
    notJson.replaceWithText ("{ \"voices\": [");
    const auto subfolder = folder.getChildFile ("a folder.json");
    subfolder.createDirectory();

    struct Case
    {
        juce::File file;
        juce::String text;
    };
    const Case cases[] = {
        { notJson, "Invalid JSON file." },
        { subfolder, "Cannot read \"a folder.json\": " },
    };

    for (auto& c : cases)
    {
        editor->loadChosenFile (c.file);
        EXPECT_TRUE (editor->message.isVisible());
        EXPECT_EQ (editor->message.getTitle(), "Load Failed");
        EXPECT_TRUE (editor->message.getText().startsWith (c.text)) << editor->message.getText();
        EXPECT_EQ (numVoices(), 3);
        EXPECT_EQ (juce::JSON::toString (engine().toJSON()), juce::JSON::toString (loaded)) << "the set stays";
    }

    // The message line takes room above the voices while it is shown, and gives it back.
    EXPECT_EQ (editor->voiceList.getY(), PelmoraEditor::headerHeight + EditorMessage::preferredHeight);
    click (editor->message.firstButton); // OK
    EXPECT_FALSE (editor->message.isVisible());
    EXPECT_EQ (editor->voiceList.getY(), PelmoraEditor::headerHeight);

    editor->undo(); // the load
    EXPECT_EQ (numVoices(), 1);
    EXPECT_EQ (processor->getSession().currentFile, juce::File());
}

TEST_F (PluginEditor, SaveWritesTheSetByTheNamingRuleAndAFailureIsTold)
{
    EXPECT_EQ (editor->getFileText(), "unsaved set");
    click (editor->voiceList.addButton);
    EXPECT_EQ (editor->getFileText(), "unsaved set *");

    click (editor->saveButton);
    ASSERT_EQ (dialogs, juce::StringArray ("Save Set"));
    choose (folder.getChildFile ("my set"));
    const auto written = folder.getChildFile ("my set.json");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (ConfigurationFile::read (written).getProperty ("voices", {}).size(), 2);
    EXPECT_EQ (editor->message.getText(), "Saved \"my set.json\"");
    EXPECT_FALSE (processor->getSession().hasUnsavedChanges());
    EXPECT_EQ (editor->getFileText(), "my set.json");

    // "my set" again lands on the file that is there now: asked first.
    click (editor->voiceList.addButton);
    EXPECT_EQ (editor->getFileText(), "my set.json *");
    editor->saveChosenFile (folder.getChildFile ("my set"));
    EXPECT_EQ (editor->message.getTitle(), "Replace File?");
    click (editor->message.secondButton); // Cancel
    EXPECT_EQ (ConfigurationFile::read (written).getProperty ("voices", {}).size(), 2);
    editor->saveChosenFile (folder.getChildFile ("my set"));
    click (editor->message.firstButton); // Replace
    EXPECT_EQ (ConfigurationFile::read (written).getProperty ("voices", {}).size(), 3);

    const auto nowhere = folder.getChildFile ("missing folder").getChildFile ("x.json");
    editor->saveChosenFile (nowhere);
    EXPECT_EQ (editor->message.getTitle(), "Save Failed");
    EXPECT_TRUE (editor->message.getText().startsWith ("The set could not be saved as \"" + nowhere.getFullPathName() + "\": "))
        << editor->message.getText();
}

TEST_F (PluginEditor, HostChangesShowInTheRowsWithoutRebuildingThem)
{
    auto* row = editor->voiceList.rows[0].get();

    engine().editVoice (0, [] (Voice& v)
                        {
                            v.isMuted = true;
                            v.isSolo = true;
                            v.lock = 0.9f;
                            v.mutation = 0.2f;
                            v.gateProbability = 0.3f;
                            v.humanize = 0.4f;
                            v.velocity = 64;
                            v.midiChannel = 5;
                            v.division = 2;
                            v.scale = 3;
                            v.rootNote = 4;
                            v.sequenceLength = 12;
                            v.octaveMin = 1;
                            v.octaveMax = 6; });
    processor->voicesChangedByHost.sendChangeMessage();
    pumpMessages();

    ASSERT_EQ (editor->voiceList.rows[0].get(), row);
    EXPECT_TRUE (row->muteButton.getToggleState());
    EXPECT_TRUE (row->soloButton.getToggleState());
    EXPECT_FLOAT_EQ (row->lockControl.getValue(), 0.9f);
    EXPECT_FLOAT_EQ (row->mutationControl.getValue(), 0.2f);
    EXPECT_FLOAT_EQ (row->gateControl.getValue(), 0.3f);
    EXPECT_FLOAT_EQ (row->humanizeControl.getValue(), 0.4f);
    EXPECT_EQ (row->velocityControl.getValueText(), "64");
    EXPECT_EQ (row->channelMenu.getSelectedId(), 5);
    EXPECT_EQ (row->divisionMenu.getText(), "1/4");
    EXPECT_EQ (row->scaleMenu.getSelectedId(), 4);
    EXPECT_EQ (row->rootMenu.getText(), "E");
    EXPECT_EQ (row->lengthSlider.getValue(), 12.0);
    EXPECT_EQ (row->octMinSlider.getValue(), 1.0);
    EXPECT_EQ (row->octMaxSlider.getValue(), 6.0);
    EXPECT_FALSE (processor->getSession().undoManager.canUndo()) << "showing a change makes no edit of it";
}

TEST_F (PluginEditor, AMoveInTheEditorShowsInTheHostsParameterAndTheOtherWayRound)
{
    juce::AudioProcessorParameter* mute = nullptr;
    for (auto* p : processor->getParameters())
        if (p->getName (64) == "Voice 1 mute")
            mute = p;
    ASSERT_NE (mute, nullptr);
    auto& row = *editor->voiceList.rows[0];

    click (row.muteButton);
    EXPECT_TRUE (runUntil ([mute]
                           { return mute->getValue() == 1.0f; }))
        << "the host sees the editor's mute";

    mute->setValueNotifyingHost (0.0f); // the host's automation
    EXPECT_TRUE (runUntil ([&row]
                           { return ! row.muteButton.getToggleState(); }))
        << "the editor sees the host's";
    EXPECT_FALSE (voice (0).isMuted);
    EXPECT_EQ (editor->voiceList.rows[0].get(), &row);
}

TEST_F (PluginEditor, KeepsTheParameterSyncRunningWhileOpenAndItRestsOnceClosed)
{
    auto& sync = processor->getVoiceParameters();
    juce::AudioProcessorParameter* mute = nullptr;
    for (auto* p : processor->getParameters())
        if (p->getName (64) == "Voice 1 mute")
            mute = p;
    ASSERT_NE (mute, nullptr);

    // Three times as long as the sync waits for work before it rests, nothing changing.
    for (const auto end = juce::Time::getMillisecondCounter() + 3000; juce::Time::getMillisecondCounter() < end;)
    {
        pumpMessages();
        ASSERT_TRUE (sync.isSyncRunning());
        juce::Thread::sleep (5);
    }

    // Running, it brings a host change made on a thread of the host's own to the rows
    // while no block runs.
    std::thread ([mute]
                 { mute->setValueNotifyingHost (1.0f); })
        .join();
    auto& row = *editor->voiceList.rows[0];
    EXPECT_TRUE (runUntil ([&row]
                           { return row.muteButton.getToggleState(); }));

    editor = nullptr;
    EXPECT_TRUE (runUntil ([&sync]
                           { return ! sync.isSyncRunning(); }));
}

TEST_F (PluginEditor, ARestoredStateReplacesTheRowsAndOneThatIsNoSetChangesNothing)
{
    PelmoraProcessor other;
    other.getEngine().addVoice();
    other.getEngine().addVoice();
    juce::MemoryBlock state;
    other.getStateInformation (state);

    click (editor->voiceList.addButton); // an undo step of the set that goes

    processor->setStateInformation ("not a set", 9);
    EXPECT_EQ (numVoices(), 2);

    processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (numVoices(), 3);
    EXPECT_EQ (editor->voiceList.rows.size(), 3u);
    EXPECT_FALSE (processor->getSession().undoManager.canUndo());
    EXPECT_FALSE (processor->getSession().hasUnsavedChanges());

    juce::MemoryBlock back;
    processor->getStateInformation (back);
    EXPECT_EQ (back, state) << "the same set, bit for bit";
}

//==============================================================================
TEST_F (PluginEditor, ANewVoiceTakesTheLowestChannelNoVoicePlaysOn)
{
    // Voices already there (their channels), the new voice's channel.
    struct Case
    {
        std::vector<int> channels;
        int expected;
    };
    const Case cases[] = {
        { { 1 }, 2 },
        { { 1, 2, 3 }, 4 },
        { { 5 }, 1 },
        { { 2, 1, 4 }, 3 }, // a gap in the middle
        { { 1, 1, 1 }, 2 }, // a loaded set whose voices share channel 1
        { { 16, 2 }, 1 },
        { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 16 },
        { { 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1 }, 2 },
    };

    for (const auto& c : cases)
    {
        while (numVoices() < (int) c.channels.size())
            engine().addVoice();
        while (numVoices() > (int) c.channels.size())
            engine().removeVoice (numVoices() - 1);
        for (size_t i = 0; i < c.channels.size(); ++i)
            engine().editVoice ((int) i, [&] (Voice& v)
                                { v.midiChannel = c.channels[i]; });
        editor->voiceList.refreshVoiceRows();

        const auto n = numVoices();
        click (editor->voiceList.addButton);
        ASSERT_EQ (numVoices(), n + 1);
        EXPECT_EQ (voice (n).midiChannel, c.expected) << "after " << n << " voices";
        EXPECT_EQ (editor->voiceList.rows[(size_t) n]->channelMenu.getSelectedId(), c.expected);
        for (size_t i = 0; i < c.channels.size(); ++i)
            EXPECT_EQ (voice ((int) i).midiChannel, c.channels[i]) << "the others keep theirs";
    }

    // With 16 voices every channel is taken and nothing more is added.
    ASSERT_EQ (numVoices(), 16);
    EXPECT_TRUE (editor->voiceList.addButton.limitReached);
    click (editor->voiceList.addButton);
    EXPECT_EQ (numVoices(), 16);
}

TEST_F (PluginEditor, AnAddedVoiceOnItsFreeChannelUndoesAndRedoesWithIt)
{
    click (editor->voiceList.addButton);
    click (editor->voiceList.addButton);
    ASSERT_EQ (numVoices(), 3);
    EXPECT_EQ (voice (1).midiChannel, 2);
    EXPECT_EQ (voice (2).midiChannel, 3);

    // Removing voice 2 frees channel 2 for the next.
    click (editor->voiceList.rows[1]->trashButton);
    ASSERT_EQ (numVoices(), 2);
    click (editor->voiceList.addButton);
    EXPECT_EQ (voice (2).midiChannel, 2);

    editor->undo(); // the add
    EXPECT_EQ (numVoices(), 2);
    editor->redo();
    ASSERT_EQ (numVoices(), 3);
    EXPECT_EQ (voice (2).midiChannel, 2) << "the very voice comes back";
    editor->undo();
    editor->undo(); // the remove
    ASSERT_EQ (numVoices(), 3);
    EXPECT_EQ (voice (1).midiChannel, 2);
    EXPECT_EQ (voice (2).midiChannel, 3);
}

TEST_F (PluginEditor, TheWindowsVoiceListStillAddsOnChannelOne)
{
    // The same list as the window builds it, on the same engine.
    VoiceListComponent window (engine(), processor->getSession().midiOutputManager);
    window.setBounds (0, 0, 1700, 600);
    window.addButton.onClick();
    window.addButton.onClick();
    ASSERT_EQ (numVoices(), 3);
    EXPECT_EQ (voice (1).midiChannel, 1);
    EXPECT_EQ (voice (2).midiChannel, 1);
}

//==============================================================================
namespace
{
/** What a host tells the plugin of its transport, set before each block. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};
} // namespace

TEST_F (PluginEditor, TheTempoReadoutShowsTheHostsTempoThroughBlocksThatCarryNoPosition)
{
    TestPlayHead head;
    processor->setPlayHead (&head);
    processor->prepareToPlay (44100.0, 256);
    juce::AudioBuffer<float> audio (0, 256);
    juce::MidiBuffer midi;
    const auto block = [&]
    {
        processor->processBlock (audio, midi);
        editor->timerCallback();
        return editor->tempoDisplay.getValueText();
    };

    EXPECT_EQ (block(), "120") << "no word from the host: the set's";

    // An LV2 host sends its position only when it changes: the first block has it,
    // the later ones have none.
    juce::AudioPlayHead::PositionInfo rolling;
    rolling.setIsPlaying (true);
    rolling.setBpm (100.0);
    rolling.setTimeInSamples (0);
    head.info = rolling;
    EXPECT_EQ (block(), "100");
    head.info = juce::nullopt;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (block(), "100") << "block " << i;

    // A position without a tempo (a host that gives none) keeps the last one given.
    juce::AudioPlayHead::PositionInfo noTempo;
    noTempo.setIsPlaying (true);
    noTempo.setTimeInSamples (1024);
    head.info = noTempo;
    EXPECT_EQ (block(), "100");

    rolling.setBpm (87.5);
    head.info = rolling;
    EXPECT_EQ (block(), "87.5");

    // The host's garbage is no tempo.
    rolling.setBpm (std::numeric_limits<double>::quiet_NaN());
    head.info = rolling;
    EXPECT_EQ (block(), "87.5");

    // Set up again (another session, another rate): the set's until the host says.
    processor->prepareToPlay (48000.0, 256);
    editor->timerCallback();
    EXPECT_EQ (editor->tempoDisplay.getValueText(), "120");
    processor->setPlayHead (nullptr);
}

//==============================================================================
namespace
{
juce::var stateDocument (PelmoraProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return ConfigurationFile::parse (state.getData(), state.getSize());
}

juce::String stateText (PelmoraProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state.toString();
}
} // namespace

TEST_F (PluginEditor, OpensAtTheSizeItAsksForThenAtTheSizeItWasLeftAtAlsoInTheHostsProject)
{
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, PelmoraEditor::defaultWidth, PelmoraEditor::defaultHeight));
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), PelmoraEditor::maximumWidth);

    // The user drags its corner; the next editor opens as it was left.
    editor->setSize (1500, 720);
    editor = nullptr;
    openEditor();
    EXPECT_EQ (editor->getBounds().getWidth(), 1500);
    EXPECT_EQ (editor->getBounds().getHeight(), 720);

    // A host that ignores the limits (a VST3 host sets the size it likes) is not the
    // user's choice: the size kept stays the last one within them.
    editor->setBounds (0, 0, 640, 300);
    editor = nullptr;
    openEditor();
    EXPECT_EQ (editor->getBounds().getWidth(), 1500);

    // The host's project keeps it, with the set, for a new instance.
    PelmoraProcessor reopened;
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    const std::unique_ptr<juce::AudioProcessorEditor> next (reopened.createEditor());
    EXPECT_EQ (next->getWidth(), 1500);
    EXPECT_EQ (next->getHeight(), 720);
}

TEST_F (PluginEditor, TheKeptSizeIsOneKeyOfTheSetsDocumentThatSetReadersIgnore)
{
    editor->setSize (1400, 800);
    const auto document = stateDocument (*processor);
    ASSERT_TRUE (document.isObject());
    EXPECT_EQ ((int) document["pluginEditor"]["width"], 1400);
    EXPECT_EQ ((int) document["pluginEditor"]["height"], 800);

    // The program reads the state as the set it holds: the same set as without the key.
    SequencerEngine program (processor->getSession().midiOutputManager);
    program.fromJSON (document);
    EXPECT_EQ (juce::JSON::toString (program.toJSON()), juce::JSON::toString (engine().toJSON()));

    // A set file Save writes holds no editor.
    click (editor->saveButton);
    choose (folder.getChildFile ("set.json"));
    const auto saved = ConfigurationFile::read (folder.getChildFile ("set.json"));
    ASSERT_TRUE (saved.isObject());
    EXPECT_FALSE (saved.hasProperty ("pluginEditor"));
}

TEST_F (PluginEditor, AStatesSizeIsClampedAndOneWithoutAUsableSizeLeavesItAsItIs)
{
    // The set of a state saved before the size was kept, with the size written in.
    const auto setText = ConfigurationFile::toText (engine().toJSON());
    ASSERT_TRUE (setText.endsWith ("}"));
    const auto withEditor = [&setText] (const juce::String& value)
    {
        return setText.dropLastCharacters (1) + ", \"pluginEditor\": " + value + "}";
    };

    struct Case
    {
        juce::String state;
        int width, height; // what the next editor opens at
    };
    const auto w = PelmoraEditor::defaultWidth, h = PelmoraEditor::defaultHeight;
    const Case cases[] = {
        { setText, w, h }, // an old state: the size it asks for
        { withEditor ("{\"width\": 1600, \"height\": 900}"), 1600, 900 },
        { withEditor ("{\"width\": 1600.7, \"height\": 900.2}"), 1600, 900 },
        { withEditor ("{\"width\": 99999, \"height\": -5}"), PelmoraEditor::maximumWidth, PelmoraEditor::minimumHeight },
        { withEditor ("{\"width\": 1e300, \"height\": 1e-300}"), PelmoraEditor::maximumWidth, PelmoraEditor::minimumHeight },
        { withEditor ("{\"width\": 0, \"height\": 0}"), PelmoraEditor::minimumWidth, PelmoraEditor::minimumHeight },
        { withEditor ("{\"width\": \"wide\", \"height\": 900}"), w, h },
        { withEditor ("{\"width\": 1600}"), w, h },
        { withEditor ("{\"width\": true, \"height\": [900]}"), w, h },
        { withEditor ("[1600, 900]"), w, h },
        { withEditor ("null"), w, h },
    };

    for (const auto& c : cases)
    {
        PelmoraProcessor p;
        p.setStateInformation (c.state.toRawUTF8(), (int) c.state.getNumBytesAsUTF8());
        const std::unique_ptr<juce::AudioProcessorEditor> e (p.createEditor());
        EXPECT_EQ (e->getWidth(), c.width) << c.state.fromLastOccurrenceOf ("pluginEditor", true, false);
        EXPECT_EQ (e->getHeight(), c.height) << c.state.fromLastOccurrenceOf ("pluginEditor", true, false);
        EXPECT_EQ (p.getSession().sequencerEngine.voices.size(), 1u) << "the set is taken all the same";
    }

    // A state that is no set changes nothing, its size neither; one without a size
    // (a set file's bytes) keeps the size the editor was left at.
    editor->setSize (1300, 650);
    const juce::String noSet ("{ \"pluginEditor\": {\"width\": 2000, \"height\": 1000} ");
    processor->setStateInformation (noSet.toRawUTF8(), (int) noSet.getNumBytesAsUTF8());
    processor->setStateInformation (setText.toRawUTF8(), (int) setText.getNumBytesAsUTF8());
    EXPECT_EQ (processor->getEditorSize().x, 1300);
    EXPECT_EQ (processor->getEditorSize().y, 650);
    EXPECT_TRUE (stateText (*processor).contains ("\"width\": 1300")) << stateText (*processor);
}
