#include "PelmoraEditor.h"

#include "ui/kit/Colors.h"

namespace
{
const juce::Colour background { 0xff1a1a1au };
} // namespace

PelmoraEditor::PelmoraEditor (PelmoraProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , session (p.getSession())
    , voiceList (session.sequencerEngine, session.midiOutputManager)
{
    setOpaque (true);

    // The plugin's voices all play on its one MIDI output: each row shows its channel,
    // and a new voice comes on a channel no other plays on.
    voiceList.setDeviceMenusShown (false);
    voiceList.setAddedVoicesTakeAFreeChannel (true);
    voiceList.onEdit = [this] (juce::UndoableAction* action, const juce::String& gesture)
    {
        session.performEdit (action, gesture);
    };
    addAndMakeVisible (voiceList);

    tempoDisplay.setLabel ("BPM");
    tempoDisplay.setTooltip ("The host's tempo");
    addAndMakeVisible (tempoDisplay);

    undoButton.onClick = [this]
    { undo(); };
    redoButton.onClick = [this]
    { redo(); };
    loadButton.onClick = [this]
    { load(); };
    saveButton.onClick = [this]
    { save(); };
    undoButton.setTooltip ("Undo the last change");
    redoButton.setTooltip ("Redo what was undone");
    loadButton.setTooltip ("Open a saved set in place of this one");
    saveButton.setTooltip ("Save the set as a file");
    for (auto* b : { &undoButton, &redoButton, &loadButton, &saveButton })
        addAndMakeVisible (*b);

    addChildComponent (message);
    message.addComponentListener (this);

    chooseFile = [this] (const juce::String& title, const juce::File& start, bool forSaving, std::function<void (const juce::File&)> chosen)
    {
        using Flags = juce::FileBrowserComponent::FileChooserFlags;
        const int flags = juce::FileBrowserComponent::canSelectFiles
                          | (forSaving ? Flags::saveMode | Flags::warnAboutOverwriting : Flags::openMode);

        fileChooser = std::make_unique<juce::FileChooser> (title, start, "*.json");
        fileChooser->launchAsync (flags, [chosen = std::move (chosen)] (const juce::FileChooser& fc)
                                  { chosen (fc.getResult()); });
    };

    session.addListener (this);
    processor.voicesChangedByHost.addChangeListener (this);

    setWantsKeyboardFocus (true);

    // The size first: setting the limits fits the present bounds into them, and
    // from nothing that is the minimum, which resized() would keep as the user's.
    const auto kept = processor.getEditorSize();
    setSize (kept.x, kept.y);
    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);

    updateFileText();
    timerCallback();
    startTimer (200);
}

PelmoraEditor::~PelmoraEditor()
{
    stopTimer();
    message.removeComponentListener (this);
    processor.voicesChangedByHost.removeChangeListener (this);
    session.removeListener (this);
    fileChooser = nullptr;
}

//==============================================================================
void PelmoraEditor::paint (juce::Graphics& g)
{
    g.fillAll (background);

    // The pattern views repaint many times a second: the header is drawn only when
    // it is part of the repaint.
    if (! g.clipRegionIntersects ({ 0, 0, getWidth(), headerHeight }))
        return;

    g.setColour (TarnwickDesign::Colors::success);
    g.setFont (juce::Font (30.0f, juce::Font::bold));
    g.drawText ("Pelmora", juce::Rectangle<int> (16, 0, 200, headerHeight), juce::Justification::centredLeft, true);

    g.setColour (TarnwickDesign::Colors::secondaryText);
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText (fileText, fileTextBounds(), juce::Justification::centredLeft, true);
}

juce::Rectangle<int> PelmoraEditor::fileTextBounds() const
{
    return { 330, 0, juce::jmax (0, getWidth() - 330 - 360), headerHeight };
}

void PelmoraEditor::updateFileText()
{
    // Whether the set is unsaved is read from the whole set, under the engine's lock:
    // only when something may have changed it, never while painting.
    const auto name = session.currentFile != juce::File() ? session.currentFile.getFileName() : juce::String ("unsaved set");
    const auto text = name + (session.hasUnsavedChanges() ? " *" : "");
    if (text != fileText)
    {
        fileText = text;
        repaint (fileTextBounds());
    }
}

void PelmoraEditor::resized()
{
    // Kept for the next editor and the host's project; a size outside the limits (a
    // host that ignores them) is none the user chose.
    if (getWidth() >= minimumWidth && getWidth() <= maximumWidth
        && getHeight() >= minimumHeight && getHeight() <= maximumHeight)
        processor.setEditorSize (getWidth(), getHeight());

    auto header = juce::Rectangle<int> (0, 0, getWidth(), headerHeight).reduced (16, 11);
    tempoDisplay.setBounds (header.getX() + 200, 4, 80, headerHeight - 8);

    for (auto* b : { &saveButton, &loadButton, &redoButton, &undoButton })
    {
        b->setBounds (header.removeFromRight (70));
        header.removeFromRight (8);
    }

    auto rest = getLocalBounds().withTrimmedTop (headerHeight);
    if (message.isVisible())
        message.setBounds (rest.removeFromTop (EditorMessage::preferredHeight));
    voiceList.setBounds (rest);
}

bool PelmoraEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
    if (code == 'Z')
    {
        mods.isShiftDown() ? redo() : undo();
        return true;
    }
    if (code == 'Y' && ! mods.isShiftDown())
    {
        redo();
        return true;
    }
    return false;
}

//==============================================================================
void PelmoraEditor::undo()
{
    session.undo();
    voiceList.followVoices(); // a step made in an editor that has closed changes the engine alone
}

void PelmoraEditor::redo()
{
    session.redo();
    voiceList.followVoices();
}

juce::File PelmoraEditor::dialogFolder() const
{
    if (session.currentFile != juce::File() && session.currentFile.getParentDirectory().isDirectory())
        return session.currentFile.getParentDirectory();
    return lastFolder.isDirectory() ? lastFolder : PelmoraSession::documentsFolder();
}

void PelmoraEditor::load()
{
    chooseFile ("Load Set", dialogFolder(), false, [safe = juce::Component::SafePointer<PelmoraEditor> (this)] (const juce::File& chosen)
                {
                    if (safe != nullptr)
                        safe->loadChosenFile (chosen); });
}

void PelmoraEditor::save()
{
    const auto name = session.currentFile != juce::File() ? session.currentFile.getFileName() : juce::String ("Untitled.json");
    chooseFile ("Save Set", dialogFolder().getChildFile (name), true, [safe = juce::Component::SafePointer<PelmoraEditor> (this)] (const juce::File& chosen)
                {
                    if (safe != nullptr)
                        safe->saveChosenFile (chosen); });
}

void PelmoraEditor::loadChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    lastFolder = chosen.getParentDirectory();
    const auto loaded = session.loadSet (chosen);
    if (loaded.succeeded)
        message.showNote (loaded.text);
    else
        message.showProblem (loaded.title, loaded.text);
}

void PelmoraEditor::saveChosenFile (const juce::File& chosen)
{
    const auto file = PelmoraSession::configurationFileFor (chosen);
    if (file == juce::File())
        return;

    lastFolder = chosen.getParentDirectory();

    if (const auto question = PelmoraSession::replaceQuestionFor (chosen); question.isNotEmpty())
    {
        message.ask ("Replace File?", question, "Replace", "Cancel", [safe = juce::Component::SafePointer<PelmoraEditor> (this), file] (bool replace)
                     {
                         if (safe != nullptr && replace)
                             safe->writeSet (file); });
        return;
    }

    writeSet (file);
}

void PelmoraEditor::writeSet (const juce::File& file)
{
    const auto saved = session.saveSet (file);
    if (saved.succeeded)
        message.showNote (saved.text);
    else
        message.showProblem (saved.title, saved.text);
}

//==============================================================================
void PelmoraEditor::setReplaced()
{
    // A host may restore its project's state from a thread of its own: the rows are
    // rebuilt on the message thread, and until then show nothing stale for long.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PelmoraEditor> (this)]
                                         {
                                             if (safe != nullptr)
                                                 safe->setReplaced(); });
        return;
    }

    voiceList.refreshVoiceRows();
    updateButtons();
    updateFileText();
}

void PelmoraEditor::documentChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        updateButtons();
        updateFileText();
    }
}

void PelmoraEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    voiceList.followVoices();
    updateFileText();
}

void PelmoraEditor::updateButtons()
{
    undoButton.setEnabled (session.undoManager.canUndo());
    redoButton.setEnabled (session.undoManager.canRedo());
}

void PelmoraEditor::timerCallback()
{
    auto tempo = (float) processor.hostTempo.load (std::memory_order_relaxed);
    if (tempo <= 0.0f)
    {
        const juce::ScopedLock sl (session.sequencerEngine.engineLock);
        tempo = session.sequencerEngine.tempo; // what the steps follow while the host gives none
    }
    tempoDisplay.setExactValue (tempo);

    // Rows built while the host plays start at the next tick; stopped, the views
    // take their last look once and rest.
    const auto playing = processor.hostPlaying.load (std::memory_order_relaxed);
    if (playing || playing != showsPlaying)
        voiceList.setTransportRunning (playing);
    showsPlaying = playing;
    updateButtons();

    // While the editor is open the parameters' sync runs: it shows the host what the
    // rows change and brings the host's changes to them, whatever thread made them.
    processor.getVoiceParameters().wake();
}
