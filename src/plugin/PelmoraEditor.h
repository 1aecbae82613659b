#pragma once

#include "EditorMessage.h"
#include "PelmoraProcessor.h"

#include "ui/kit/FlatButton.h"
#include "ui/kit/ValueDisplay.h"
#include "ui/voices/VoiceListComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The plugin's editor: the window's voice list (rows, pattern views, add and
    remove) on the processor's session, each row with its channel and no device menu;
    above it the host's tempo (read only), undo and redo, and Load and Save of set
    files. The host's transport plays the set, so there is no Play or Stop, no clock
    menu, no clock out and no update banner.

    Every edit goes through the session's undo (the buttons, and Ctrl+Z and
    Ctrl+Shift+Z where the host hands the editor its keys). A refused or failed file
    is told in the editor's own message line, in the window's words.

    Message thread only. The processor outlives its editor; the session's undo
    history outlives it too, and steps made in an editor that has closed still undo.
*/
class PelmoraEditor : public juce::AudioProcessorEditor
    , private PelmoraSession::Listener
    , private juce::ChangeListener
    , private juce::ComponentListener
    , private juce::Timer
{
public:
    explicit PelmoraEditor (PelmoraProcessor& processor);
    ~PelmoraEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Ctrl+Z undoes, Ctrl+Shift+Z or Ctrl+Y redoes (Cmd on macOS). */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The Load and Save buttons' actions. */
    void load();
    void save();

    /** What the file dialog chose for Load or Save (empty: cancelled), as the
        dialog's callback hands it on.
    */
    void loadChosenFile (const juce::File& chosen);
    void saveChosenFile (const juce::File& chosen);

    void undo();
    void redo();

    /** Opens a dialog for a ".json" set file at `start` and calls back with the choice
        (empty when cancelled); an asynchronous juce::FileChooser by default, something
        else in tests.
    */
    std::function<void (const juce::String& title, const juce::File& start, bool forSaving, std::function<void (const juce::File&)> chosen)> chooseFile;

    /** Every 200 ms: the host's tempo, the pattern views going while the host plays,
        and the undo and redo buttons.
    */
    void timerCallback() override;

    /** What the header says of the set: its file's name (or "unsaved set"), with " *"
        while it has unsaved changes.
    */
    const juce::String& getFileText() const noexcept { return fileText; }

    /** The size it asks for (two rows of voices), and the limits a host or the user
        may resize it within; it opens at the size the last editor was left at
        (PelmoraProcessor::getEditorSize).
    */
    static constexpr int defaultWidth = 1280, defaultHeight = 560;
    static constexpr int minimumWidth = 1200, minimumHeight = 400; // the window's smallest
    static constexpr int maximumWidth = 4096, maximumHeight = 2160;
    static constexpr int headerHeight = 56;

    PelmoraProcessor& processor;
    PelmoraSession& session;

    VoiceListComponent voiceList;
    TarnwickDesign::ValueDisplay tempoDisplay;
    TarnwickDesign::FlatButton undoButton { "Undo" }, redoButton { "Redo" }, loadButton { "Load" }, saveButton { "Save" };
    EditorMessage message;

private:
    void setReplaced() override;
    void documentChanged() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** The message line shown or gone: the voices take the room it leaves. */
    void componentVisibilityChanged (juce::Component&) override { resized(); }

    /** The folder a dialog opens in: the set's own, else the one used last, else the documents. */
    juce::File dialogFolder() const;
    void writeSet (const juce::File& file);
    void updateButtons();
    /** The set's file name, with " *" while it has unsaved changes, as the header shows it. */
    void updateFileText();
    juce::Rectangle<int> fileTextBounds() const;

    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File lastFolder;
    bool showsPlaying = false;
    juce::String fileText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmoraEditor)
};
