#pragma once

#include "capture/TakeRecorder.h"
#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/MidiService.h"
#include "ui/kit/CompactMenu.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/ValueDisplay.h"
#include "ui/voices/VoiceListComponent.h"
#include "update/VersionBanner.h"
#include "update/VersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The content of the main window and the owner of the whole running system: the
    update checker, the MIDI output manager, the engine, the voice list, the banner,
    the transport, tempo and clock-source controls and the MIDI clock follower.

    Everything here runs on the message thread, except the follower's start and stop
    callbacks, which run on the MIDI input thread, call the engine from there and post
    the button update back to the message thread.

    The members are public so that the owner and tests can inspect the controls;
    only the message thread touches them.
*/
class MainComponent : public juce::Component
    , public juce::Timer
    , public VersionChecker::Listener
{
public:
    /** How the component tells the user things: asynchronous boxes by default, and
        something else in tests. `notify` shows a message with one OK button; `confirm`
        asks an OK/Cancel question and calls back with true for OK; `chooseSaveFile`
        opens a save dialog (its title, the file it proposes, the wildcard) and calls
        back with the chosen file, or juce::File() when cancelled.
    */
    struct Prompts
    {
        std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> notify;
        std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)> confirm;
        std::function<void (const juce::String& title, const juce::File& proposed, const juce::String& wildcard,
                            std::function<void (const juce::File&)> chosen)>
            chooseSaveFile;
    };

    /** Builds and wires everything. The MIDI service must outlive the component.
        The update host defaults to the build's.
    */
    explicit MainComponent (MidiService& midiService,
                            Prompts prompts = {},
                            const juce::String& updateHost = PELMORA_UPDATE_HOST);

    /** Stops playback, silences the notes, closes the clock input, then destroys
        the members in reverse order.
    */
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Every 2000 ms: rescans outputs and inputs, updates the indicator, the tempo
        display and the tempo slider's state.
    */
    void timerCallback() override;

    /** Resizes to 736 (banner shown) or 700 high and lays out again. */
    void versionStatusChanged (VersionChecker::UpdateStatus newStatus) override;

    //==============================================================================
    /** The small lamp beside the clock-source menu: off, synced (blinking) or lost. */
    class SyncIndicator : public juce::Component
    {
    public:
        enum State
        {
            off = 0,
            synced = 1,
            lost = 2
        };

        void paint (juce::Graphics& g) override;

        int state = off;
        bool flash = false;
    };

    //==============================================================================
    /** Brings the clock-source menu in line with the MIDI inputs. A rebuild keeps
        following the same input (found by its identifier) and falls back to
        "Internal" only when that input is gone; the selection is then applied again
        once control returns to the message loop.
    */
    void refreshMIDIInputDevices();

    /** The clock-source menu's change handler. */
    void clockSourceChanged();

    /** Writes the set to the file chosen in the Save dialog, applying the ".json"
        naming rule; asks before replacing a file that the rule's renaming lands on.
    */
    void saveChosenFile (const juce::File& chosen);

    /** Loads the file chosen in the Load dialog into the running engine. */
    void loadChosenFile (const juce::File& chosen);

    /** The file Save writes for a chosen file: an existing file keeps its name; a new
        name without the ".json" extension is cut at its last dot and gets it.
    */
    static juce::File configurationFileFor (const juce::File& chosen);

    /** Parses a configuration file's text; no value (void) when it is not JSON or
        nests deeper than any configuration does (the parser would overflow the stack).
    */
    static juce::var parseConfigurationText (const juce::String& text);

    /** The text of the "No MIDI Devices Found" box on this platform. */
    static juce::String noMidiDevicesMessage();

    /** Starts a take, or ends the one in progress and asks where to save it: the save
        dialog, in the folder last used, and on Cancel whether to discard the take
        (no goes back to the dialog). The Rec button's handler; Stop ends a take too.
    */
    void setRecording (bool shouldRecord);

    /** Calls `then` at once when no take is recording or waiting for an answer; else
        ends the take, offers it as Stop does, and calls `then` once it is saved or
        discarded. The application asks this before it quits.
    */
    void settleTakeThen (std::function<void()> then);

    /** The name a take is offered under: "pelmora-20261231-094512.mid" for its start. */
    static juce::String takeFileName (juce::Time started);

    //==============================================================================
    MidiService& midiService;
    Prompts prompts;

    VersionChecker versionChecker;
    MIDIOutputManager midiOutputManager;
    SequencerEngine sequencerEngine;
    VoiceListComponent voiceList;
    VersionBanner versionBanner;
    TarnwickDesign::FlatButton playButton { {} }, stopButton { {} }, saveButton { {} }, loadButton { {} };
    TarnwickDesign::FlatButton recButton { "Rec" };
    juce::Label tempoLabel;
    TarnwickDesign::ValueDisplay tempoDisplay;
    juce::Slider tempoSlider;
    juce::Label syncOffsetLabel;
    juce::Slider syncOffsetSlider;
    MIDIClockSync midiClockSync;
    std::unique_ptr<MidiInputPort> midiInput;
    TarnwickDesign::CompactMenu clockSourceMenu;
    juce::Label clockLabel;
    SyncIndicator syncIndicator;
    bool refreshingInputs = false;
    bool syncBlink = false;
    int lastShownTempo = -1;
    std::unique_ptr<juce::FileChooser> fileChooser;

    /** Records what goes out while Rec is on; drained, and told the tempo, every 50 ms. */
    TakeRecorder takeRecorder { midiOutputManager };
    juce::File lastTakeFolder;
    juce::Time takeStartedAt;
    bool takeAwaitingDecision = false; // a finished take waits for Save or Discard

    /** Identifier of the input being followed; empty on the internal clock. */
    juce::String followedInputID;

private:
    /** The engine's effective tempo, read under its lock. */
    float effectiveTempo();
    int headerTop() const;
    void updatePlayButtonText();
    void postPlayButtonUpdate();
    /** Opens the native dialog for a ".json" file in the documents folder and hands the
        choice (empty when cancelled) to `handleChosen`, unless this component is gone.
    */
    void chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&));
    void onSave();
    void onLoad();
    void writeConfiguration (const juce::File& file);
    void switchToInternalClock();
    void updateRecButton();
    void offerTake (std::shared_ptr<Take> take);
    void takeFileChosen (std::shared_ptr<Take> take, const juce::File& chosen);
    void writeTake (std::shared_ptr<Take> take, const juce::File& file);
    void askToDiscard (std::shared_ptr<Take> take);
    void takeSettled();
    std::function<void()> whenTakeSettled;

    struct RecordingPoll : public juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    } recordingPoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
