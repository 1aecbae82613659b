#pragma once

#include "AppSettings.h"
#include "HeaderLayout.h"
#include "OutputHint.h"
#include "SetFileDialog.h"
#include "StatusNote.h"

#include "capture/TakeRecorder.h"
#include "engine/LinkSession.h"
#include "engine/MIDIClockSync.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/MidiService.h"
#include "session/PelmoraSession.h"
#include "ui/kit/CompactMenu.h"
#include "ui/kit/FlatButton.h"
#include "ui/kit/FlatSlider.h"
#include "ui/kit/ValueDisplay.h"
#include "ui/voices/VoiceListComponent.h"
#include "update/VersionBanner.h"
#include "update/VersionChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    The content of the main window and the owner of the whole running system: the
    update checker, the session (output, engine, undo and the set's file), the voice
    list, the banner, the transport, tempo and clock-source controls, the MIDI clock
    follower and the take recorder.

    Everything here runs on the message thread, except the follower's start and stop
    callbacks, which run on the MIDI input thread, call the engine from there and post
    the button update back to the message thread.

    The members are public so that the owner and tests can inspect the controls;
    only the message thread touches them.
*/
class MainComponent : public juce::Component
    , public juce::Timer
    , public VersionChecker::Listener
    , private juce::ComponentListener
    , private PelmoraSession::Listener
{
public:
    /** The answers to "save the changes before closing?". */
    enum class SaveChoice
    {
        save,
        discard,
        cancel
    };

    /** How the component asks the user things and tells failures: asynchronous boxes
        by default (MessageBoxes), and something else in tests. A success is told by
        the status note instead, with no box. `notify` shows a message with one OK
        button; `confirm`
        asks an OK/Cancel question and calls back with true for OK; `askToSave` asks
        Save / Discard / Cancel; `chooseFile` is the Save or Load dialog (SetFileDialog);
        `chooseSaveFile` opens a save dialog for a take (its title, the file it
        proposes, the wildcard) and calls back with the chosen file, or juce::File()
        when cancelled.
    */
    struct Prompts
    {
        std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> notify;
        std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)> confirm;
        std::function<void (const juce::String& title, const juce::String& text, std::function<void (SaveChoice)> answer)> askToSave;

        /** Opens a file dialog for "*.json" at `start` (a folder, or a file in it to
            offer its name) and calls back with the choice, empty when cancelled.
        */
        std::function<void (const juce::String& title, const juce::File& start, bool forSaving, std::function<void (const juce::File&)> chosen)> chooseFile;

        std::function<void (const juce::String& title, const juce::File& proposed, const juce::String& wildcard,
                            std::function<void (const juce::File&)> chosen)>
            chooseSaveFile;
    };

    /** Builds and wires everything. The MIDI service must outlive the component.
        The update host defaults to the build's; with `checkForUpdates` false the
        update checker sends nothing until it is switched on in the title menu. The
        settings file defaults to the user's.
    */
    explicit MainComponent (MidiService& midiService,
                            Prompts prompts = {},
                            const juce::String& updateHost = PELMORA_UPDATE_HOST,
                            bool checkForUpdates = true,
                            const juce::File& settingsFile = {});

    /** Stops playback, silences the notes, closes the clock input, then destroys
        the members in reverse order.
    */
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;

    /** Lays the header out with `HeaderLayout` (a narrow window gets a second header
        line rather than losing a control) and the voice list below it.
    */
    void resized() override;

    /** The keyboard shortcuts, whatever control was clicked last (text boxes keep
        their own keys): Space plays and pauses, Escape stops, Ctrl+S saves (in place
        when the set has a file), Ctrl+Shift+S saves under a new name, Ctrl+O loads, Ctrl+Q quits, Ctrl+Z undoes and Ctrl+Shift+Z (or Ctrl+Y) redoes
        (Cmd on macOS). Nothing while a menu or a box is open. Returns true when
        the key was one of them.
    */
    bool handleShortcut (const juce::KeyPress& key);

    bool keyPressed (const juce::KeyPress& key) override;

    /** Once on a window: shows tooltips and hears the window's keys. */
    void parentHierarchyChanged() override;

    /** Every 2000 ms: rescans outputs and inputs, shows or hides the hint about
        hearing something, updates the indicator (repainting
        it only when it changed), the tempo display and the tempo slider's state, and
        brings the pattern views' timers in line with the transport.
    */
    void timerCallback() override;

    /** Resizes to 736 (banner shown) or 700 high and lays out again. */
    void versionStatusChanged (VersionChecker::UpdateStatus newStatus) override;

    //==============================================================================
    /** The small lamp beside the clock-source menu: off, synced (blinking), lost, or
        waiting for the chosen clock to run (again), or on Link with the number of the
        other peers ("LINK 2").
    */
    class SyncIndicator : public juce::Component
    {
    public:
        enum State
        {
            off = 0,
            synced = 1,
            lost = 2,
            waiting = 3,
            linked = 4
        };

        void paint (juce::Graphics& g) override;

        int state = off;
        bool flash = false;
        int peers = 0;
    };

    //==============================================================================
    /** The area over the painted title at the top left; a click opens the title menu. */
    class TitleMenuArea : public juce::Component
        , public juce::SettableTooltipClient
    {
    public:
        TitleMenuArea();
        void mouseDown (const juce::MouseEvent&) override;

        std::function<void()> onClick;
    };

    /** Item ids of the title menu. */
    enum TitleMenuItem
    {
        aboutItem = 1,
        updateCheckItem = 2,
        linkStartStopItem = 3,
        clockOutItemBase = 1000 // + the id of an item of the "clock out" submenu
    };

    /** The menu under the title: the version, "Check for updates daily", ticked
        while the update checker is on, and the "clock out" submenu (buildClockOutMenu).
    */
    juce::PopupMenu createTitleMenu() const;

    /** What choosing an item of the title menu does (0: nothing was chosen). */
    void titleMenuItemChosen (int itemId);

    /** Switches the daily update check on or off, now and, in the settings, for the
        runs to come.
    */
    void setUpdateCheckEnabled (bool enabled);

    /** Called when the user switched the update check on or off (after the setting is written). */
    std::function<void (bool enabled)> onUpdateCheckSwitched;

    //==============================================================================
    /** Brings the clock-source menu and the followed input in line with the MIDI
        inputs. The followed input is known by identifier and name (DeviceIdentity):
        wherever it stands in the list, under its identifier or a new one, it is
        followed; not listed, or its identifier held by another device, its port is
        closed and it stays chosen as "MIDI: <name> (missing)", waited for, until it
        is back. A rebuild's selection is applied again once control returns to the
        message loop.
    */
    void refreshMIDIInputDevices();

    /** The clock-source menu's change handler. */
    void clockSourceChanged();

    /** The id of "Link", the last item of the clock-source menu (after the MIDI inputs). */
    static constexpr int linkItemId = 1000;
    /** The id of the followed input's "(missing)" item, just before "Link". */
    static constexpr int missingInputItemId = 999;

    /** Makes the Link session when Link is first chosen; the network one by default
        (tests put a stand-in here). The session joins the network only while Link is
        the chosen clock source.
    */
    std::function<std::unique_ptr<LinkSession>()> makeLinkSession;
    std::unique_ptr<LinkSession> linkSession;

    /** Shares Play and Stop with the Link session's peers (the title menu's option;
        the set keeps it).
    */
    void setLinkStartStopSync (bool enabled);

    /** After a Load: follows the clock source the set names, where it names Link,
        "internal", or a MIDI clock with its input (present, it is followed; absent,
        it is chosen and waited for). A MIDI clock without its input, as older sets
        have it, leaves the menu as it is.
    */
    void applyDocumentClockSource();
    /** The "clock out" menu: every output in the manager's order (the own port first),
        item id = firstId + position, ticked when it receives the clock; after them,
        ticked, the chosen outputs that are not listed now, as "<name> (missing)".
    */
    juce::PopupMenu buildClockOutMenu (int firstId = 1) const;

    /** Ticks or unticks the output of the menu item with id firstId + index. */
    void toggleClockOutput (int index);

    /** Writes the set to the file chosen in the Save dialog, applying the ".json"
        naming rule; asks before replacing a file that the rule's renaming lands on.
    */
    void saveChosenFile (const juce::File& chosen);

    /** Loads the file chosen in the Load dialog into the running engine. */
    void loadChosenFile (const juce::File& chosen);

    /** Opens the set named on the command line, with no box when it loads. A file
        that is not there, or not a set, keeps the default set and says so in a box
        that names the file.
    */
    void openSetAtStart (const juce::File& file);

    /** A typed tempo: a number from 20 to 300 with at most one decimal (a comma
        may stand for the point); anything else gives nothing.
    */
    static std::optional<float> parseTempo (const juce::String& text);

    /** Why a typed tempo is refused, in the words of the message beside the box
        ("Out of range: 20 to 300 BPM"); empty when parseTempo takes it.
    */
    static juce::String tempoRefusal (const juce::String& text);

    /** Sets the internal tempo as the user does: the engine, the slider and the display. */
    void setTempoFromUser (float bpm);

    /** Opens the box for typing a tempo over the tempo display (a double-click on it). */
    void beginTempoEntry();

    /** Return in the tempo box: a valid tempo is applied and the box closes; anything
        else is refused, the tempo stays, and the box stays open, marked, to be
        corrected or left with Escape, with the reason (`tempoRefusal`) shown in
        `tempoMessage` beside it. Returns whether the tempo was taken.
    */
    bool commitTempoEntry();

    /** The tempo box lost the focus (a click elsewhere): a valid tempo is applied as
        by Return; a refused one closes the box, keeps the tempo and says so in
        `tempoMessage` for a few seconds.
    */
    void leaveTempoEntry();

    /** True while the tempo box is shown. */
    bool isTempoEntryOpen() const;

    /** Hides the tempo box, leaving the tempo as it is, and removes it afterwards. */
    void endTempoEntry();

    /** Play/Pause, as the button's click and Space do. */
    void togglePlay();

    /** Stop, as the button's click and Escape do. */
    void stopPlayback();

    /** The groups of header controls, in their order on the line (see HeaderLayout). */
    std::vector<HeaderLayout::Group> flowingHeaderGroups();

    /** The buttons at the right end of the header's first line. */
    HeaderLayout::Group buttonHeaderGroup();

    /** The header's height: 60 for one line, more when it wraps. */
    int getHeaderHeight() const noexcept { return headerHeight; }

    //==============================================================================
    /** The window's close button, Ctrl+Q: quits at once when nothing is unsaved;
        otherwise asks Save / Discard / Cancel first. Save writes the set's own file
        (or asks for one) and quits once it is written.
    */
    void requestClose();

    /** Ends the program (set by the window; quits the application when unset). */
    std::function<void()> onQuit;

    /** Undo and redo of the session, as Ctrl+Z and Ctrl+Shift+Z do. */
    void undo() { session.undo(); }
    void redo() { session.redo(); }

    /** "Pelmora", "Pelmora — my set.json", with " *" while changes are unsaved. */
    juce::String getWindowTitle() const;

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

    /** The set and what plays it; the window's code knows its output and engine by these names. */
    PelmoraSession session;
    MIDIOutputManager& midiOutputManager = session.midiOutputManager;
    SequencerEngine& sequencerEngine = session.sequencerEngine;

    VoiceListComponent voiceList;
    VersionBanner versionBanner;
    TarnwickDesign::FlatButton playButton { {} }, stopButton { {} }, saveButton { {} }, loadButton { {} };
    TarnwickDesign::FlatButton recButton { "Rec" };
    juce::Label tempoLabel;
    TarnwickDesign::ValueDisplay tempoDisplay;
    TarnwickDesign::FlatSlider tempoSlider;
    juce::Label syncOffsetLabel;
    TarnwickDesign::FlatSlider syncOffsetSlider;
    MIDIClockSync midiClockSync;
    std::unique_ptr<MidiInputPort> midiInput;
    TarnwickDesign::CompactMenu clockSourceMenu;
    juce::Label clockLabel;
    SyncIndicator syncIndicator;
    TitleMenuArea titleMenuArea;
    bool refreshingInputs = false;
    bool syncBlink = false;
    int lastShownTempo = -1;
    /** The Save or Load dialog (of a set or a take) while it is open, and after. */
    std::unique_ptr<SetFileDialog> fileDialog;
    /** The box for typing a tempo. It exists only while open: the framework's text
        editor watches the mouse by polling it ten times a second for as long as it
        exists, which would wake a window at rest.
    */
    std::unique_ptr<juce::TextEditor> tempoEditor;
    /** Under the tempo box while it refuses a value, or for a while after a refused
        value was left: why, and which tempo stays.
    */
    juce::Label tempoMessage;
    static constexpr int tempoMessageMs = 5000; // how long a refusal that closed the box is shown
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;

    /** How to hear something, at the foot of the window while no output can sound. */
    OutputHint outputHint;

    /** Successes ("Saved ..."), told without a box. */
    StatusNote statusNote;

    /** The tooltip window watches the mouse by polling it, several times a second, so
        it exists only while the mouse moves over the window and for a rest after:
        every mouse event in the window that moves the pointer, presses or scrolls
        (re)creates it, and once the mouse has been still for `tooltipRestMs` with no
        tip showing, it goes.
    */
    struct PointerWatch : public juce::MouseListener
        , public juce::Timer
    {
        explicit PointerWatch (MainComponent& o)
            : owner (o) {}

        // The framework sends moves and entries without any movement too, whenever
        // the components under a still pointer change (a button's look after Stop,
        // a row added): those are not the mouse moving.
        void mouseMove (const juce::MouseEvent& e) override { movedTo (e.getScreenPosition()); }
        void mouseEnter (const juce::MouseEvent& e) override { movedTo (e.getScreenPosition()); }
        void movedTo (juce::Point<int> screenPosition)
        {
            if (lastPosition == screenPosition)
                return;
            lastPosition = screenPosition;
            owner.pointerMoved();
        }
        void mouseExit (const juce::MouseEvent&) override { owner.pointerLeft(); }
        void mouseDown (const juce::MouseEvent&) override { owner.pointerMoved(); }
        void mouseDrag (const juce::MouseEvent&) override { owner.pointerMoved(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { owner.pointerMoved(); }
        void timerCallback() override { owner.pointerRested(); }
        MainComponent& owner;
        std::optional<juce::Point<int>> lastPosition;
    } pointerWatch { *this };

    /** A mouse event in the window: creates the tooltip window if it rests, and
        restarts the rest timer. Nothing while the component is not on the display.
    */
    void pointerMoved();

    /** The pointer left a component of the window: a tip on the screen goes with it
        at once (the tooltip window would only notice at its next look at the mouse,
        if at all), and the tip of what the pointer is over now follows.
    */
    void pointerLeft();

    /** The mouse has been still for `tooltipRestMs`: the tooltip window goes, unless it shows a tip. */
    void pointerRested();

    static constexpr int tooltipRestMs = 5000;

    AppSettings settings;

    /** Records what the voices play while Rec is on; drained, and told the tempo, every 50 ms. */
    TakeRecorder takeRecorder { sequencerEngine };
    juce::File lastTakeFolder; // where the last take was saved; empty before the first
    juce::Time takeStartedAt;
    bool takeAwaitingDecision = false; // a finished take waits for Save or Discard

    /** Identifier and name of the input being followed; empty on the internal clock
        and on Link. Kept while the input is missing (its port closed meanwhile).
    */
    juce::String followedInputID, followedInputName;

private:
    /** Hands the window's keys to handleShortcut when no control of ours has the focus. */
    struct WindowKeys : public juce::KeyListener
    {
        explicit WindowKeys (MainComponent& o) : owner (o) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.handleShortcut (key); }
        MainComponent& owner;
    };

    void componentVisibilityChanged (juce::Component&) override;
    void showTempo (float tempo);
    juce::Rectangle<int> tempoEntryBounds() const;
    void showTempoMessage (const juce::String& text, bool forAWhile);
    void hideTempoMessage();
    void tempoEntryEdited();
    void layOutTempoMessage();
    int tempoMessageCount = 0;

    // What the session changed by itself (an undo, a load) shows in the window.
    void setReplaced() override;
    void tempoApplied (float bpm) override;
    void syncOffsetApplied (float ms) override;
    void documentChanged() override { updateWindowTitle(); }

    void updateWindowTitle();
    juce::File dialogFolder() const;
    /** Writes the set; tells the user unless `quietly`. Returns success. */
    bool writeConfiguration (const juce::File& file, bool quietly);

    /** Run once the Save started by the close prompt has written the file. */
    std::function<void()> afterSave;
    bool askingToClose = false;

    WindowKeys windowKeys { *this };
    juce::Component::SafePointer<juce::Component> keyWindow;
    int headerHeight = 60;

    /** The engine's effective tempo, read under its lock. */
    float effectiveTempo();
    int headerTop() const;
    void updatePlayButtonText();
    void showTitleMenu();
    void postPlayButtonUpdate();
    /** Opens the dialog for a ".json" file in the folder used last (else the
        documents, else home; Save proposes the set's own name or "Untitled.json")
        and hands the choice (empty when cancelled) to `handleChosen`, unless this
        component is gone.
    */
    void chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&));
    /** Save: writes the set's own file in place, or asks for one as Save As does. */
    void onSave();
    void onSaveAs();
    void onLoad();
    /** The hint follows the outputs listed now. */
    void updateOutputHint();
    void switchToInternalClock();
    /** Follows this input as the MIDI clock, opening it when it is listed. One not
        listed, or whose open fails, stays chosen and is waited for; except that with
        reportFailure (the user's own choice) a failed open is reported and the clock
        goes back to internal.
    */
    void followMidiClockInput (const juce::MidiDeviceInfo& info, bool listed, bool reportFailure);
    /** The followed input's index in the list by identity; -1 when none or missing. */
    int followedInputIndex (const juce::Array<juce::MidiDeviceInfo>& inputs) const;
    /** Closes the followed input's port when it is missing, opens it when it is back. */
    void followClockInput (const juce::Array<juce::MidiDeviceInfo>& inputs);
    void chooseLink();
    void leaveLink();
    void showLinkTempo();
    std::shared_ptr<std::atomic<bool>> linkCallbacksLive = std::make_shared<std::atomic<bool>> (true);
    juce::Array<juce::MidiDeviceInfo> missingClockOutputs() const;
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
