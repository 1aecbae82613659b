#pragma once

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
        asks an OK/Cancel question and calls back with true for OK.
    */
    struct Prompts
    {
        std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& text)> notify;
        std::function<void (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)> confirm;
    };

    /** Builds and wires everything. The MIDI service must outlive the component.
        The update host defaults to the build's; with `checkForUpdates` false the
        update checker sends nothing until it is switched on in the title menu.
    */
    explicit MainComponent (MidiService& midiService,
                            Prompts prompts = {},
                            const juce::String& updateHost = PELMORA_UPDATE_HOST,
                            bool checkForUpdates = true);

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
    /** The small lamp beside the clock-source menu: off, synced (blinking), lost, or
        waiting for the chosen clock to run (again).
    */
    class SyncIndicator : public juce::Component
    {
    public:
        enum State
        {
            off = 0,
            synced = 1,
            lost = 2,
            waiting = 3
        };

        void paint (juce::Graphics& g) override;

        int state = off;
        bool flash = false;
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
        updateCheckItem = 2
    };

    /** The menu under the title: the version, and "Check for updates daily", ticked
        while the update checker is on.
    */
    juce::PopupMenu createTitleMenu() const;

    /** What choosing an item of the title menu does (0: nothing was chosen). */
    void titleMenuItemChosen (int itemId);

    /** Switches the daily update check on or off, now and, through
        `onUpdateCheckSwitched`, for the runs to come.
    */
    void setUpdateCheckEnabled (bool enabled);

    /** Called when the user switched the update check on or off, to remember it. */
    std::function<void (bool enabled)> onUpdateCheckSwitched;

    //==============================================================================
    /** Brings the clock-source menu in line with the MIDI inputs. A rebuild keeps
        following the same input (found by its identifier) and falls back to
        "Internal" only when that input is gone; the selection is then applied again
        once control returns to the message loop.
    */
    void refreshMIDIInputDevices();

    /** The clock-source menu's change handler. */
    void clockSourceChanged();

    /** The "clock out" menu: every output in the manager's order (the own port first),
        item id = position + 1, ticked when it receives the clock; after them, ticked,
        the chosen outputs that are not listed now, as "<name> (missing)".
    */
    juce::PopupMenu buildClockOutMenu();

    /** Ticks or unticks the output of the menu item with id index + 1. */
    void toggleClockOutput (int index);

    /** A chosen clock output that is not listed under its identifier takes that of the
        first listed output with its name not chosen already: the identifier of the same
        device may differ between computers and between runs. After a load and on
        every poll.
    */
    void adoptClockOutputsByName();

    /** Writes the set to the file chosen in the Save dialog, applying the ".json"
        naming rule; asks before replacing a file that the rule's renaming lands on.
    */
    void saveChosenFile (const juce::File& chosen);

    /** Loads the file chosen in the Load dialog into the running engine. */
    void loadChosenFile (const juce::File& chosen);

    /** Opens the set named on the command line. A file that is not there keeps the
        default set and says so in a "Set Not Found" box.
    */
    void openSetAtStart (const juce::File& file);

    /** The file Save writes for a chosen file: an existing file keeps its name; a new
        name without the ".json" extension is cut at its last dot and gets it.
    */
    static juce::File configurationFileFor (const juce::File& chosen);

    /** Parses a configuration file's text with the strict reader; no value (void)
        when it is not JSON or passes a set file's limits (ConfigurationFile).
    */
    static juce::var parseConfigurationText (const juce::String& text);

    /** The text of the "No MIDI Devices Found" box on this platform. */
    static juce::String noMidiDevicesMessage();

    //==============================================================================
    MidiService& midiService;
    Prompts prompts;

    VersionChecker versionChecker;
    MIDIOutputManager midiOutputManager;
    SequencerEngine sequencerEngine;
    VoiceListComponent voiceList;
    VersionBanner versionBanner;
    TarnwickDesign::FlatButton playButton { {} }, stopButton { {} }, saveButton { {} }, loadButton { {} };
    TarnwickDesign::FlatButton clockOutButton { {} };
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
    TitleMenuArea titleMenuArea;
    bool refreshingInputs = false;
    bool syncBlink = false;
    int lastShownTempo = -1;
    std::unique_ptr<juce::FileChooser> fileChooser;

    /** Identifier of the input being followed; empty on the internal clock. */
    juce::String followedInputID;

private:
    /** The engine's effective tempo, read under its lock. */
    float effectiveTempo();
    int headerTop() const;
    void updatePlayButtonText();
    void showTitleMenu();
    void postPlayButtonUpdate();
    /** Opens the native dialog for a ".json" file in the documents folder and hands the
        choice (empty when cancelled) to `handleChosen`, unless this component is gone.
    */
    void chooseConfigurationFile (const juce::String& title, int mode, void (MainComponent::*handleChosen) (const juce::File&));
    void onSave();
    void onLoad();
    void writeConfiguration (const juce::File& file);
    void switchToInternalClock();
    juce::Array<juce::MidiDeviceInfo> missingClockOutputs();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
