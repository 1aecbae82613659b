#pragma once

#include "MiniVoiceVisualizer.h"

#include "engine/SequencerEngine.h"
#include "engine/Voice.h"
#include "midi/MIDIOutputManager.h"
#include "ui/kit/CompactMenu.h"
#include "ui/kit/FlatSlider.h"
#include "ui/kit/MuteButton.h"
#include "ui/kit/ScaleControl.h"
#include "ui/kit/SoloButton.h"
#include "ui/kit/TrashButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    The editor of one voice: its number, pattern settings, five value tiles, output
    device and channel, octave range, a live view of its pattern and the mute, solo
    and remove buttons.

    The controls are loaded from the voice once, at construction; each user action
    then writes its field straight into the voice while holding the engine's lock,
    and the engine plays the change from the voice's next step. Only user actions
    write: loading the controls notifies nobody.

    A change of device or channel first switches off the note the voice is sounding,
    on the device and channel it went out on, so no note is left hanging where the
    voice no longer plays.

    Everything here runs on the message thread: construction, the handlers,
    `refreshDeviceList`, the menu's queued change notification, painting and layout.
    The voice and the lock must outlive the row; the voice list rebuilds every row
    whenever the voices change, so `voice` always is element `voiceIndex` of the
    engine's voices.
*/
class VoiceRowComponent : public juce::Component
{
public:
    /** Builds every control from the voice's present settings, reading each field
        under voiceLock (the engine's `engineLock`).
    */
    VoiceRowComponent (int voiceIndex, Voice* voice, MIDIOutputManager& outputManager, juce::CriticalSection& voiceLock);

    /** The editor of the engine's voice `voiceIndex`: every edit goes through the
        engine's `editVoice`, which also wakes its timer, so the change is played at once.
    */
    VoiceRowComponent (int voiceIndex, SequencerEngine& engine, MIDIOutputManager& outputManager);

    ~VoiceRowComponent() override = default;

    /** Called by the remove button with `voiceIndex`, as the last thing the click
        does. Set by the voice list, which may destroy this row once the call has
        returned to the message loop.
    */
    std::function<void (int)> onRemove;

    /** Called after every edit the user makes in this row, with `voiceIndex` and the
        voice as it was just before and just after (both read under the lock).
        Set by the voice list, which makes undo steps of them.
    */
    std::function<void (int, const Voice& before, const Voice& after)> onEdited;

    /** Rebuilds the device menu from the output manager's present list and selects
        the voice's device: by name, else (for a voice that kept no name) by
        identifier. A device that is not listed, or whose identifier another device
        holds now, stays the voice's and is shown as "<name> (missing)" until it is back; the
        voice keeps its identifier and name meanwhile. A menu that had a selection
        queues one change notification, which runs the device handler afterwards and
        so brings the voice in line with the menu (several refreshes before delivery
        give a single run). A menu that already shows the present list and the
        voice's device, with nothing to adopt, is left as it is. Called every two
        seconds by the main component.
    */
    void refreshDeviceList();

    /** Brings every control in line with the voice as it is now (a change made
        elsewhere: automation, an undo), without notifying anyone; a control that
        already shows its value is left alone. The row stays the same object, so a
        control under the mouse keeps it.
    */
    void followVoice();

    /** The voice this row edits. */
    const Voice* getVoice() const noexcept { return voice; }

    /** Hides the device menu (where the output is not chosen per voice, as in a
        plugin), the channel menu taking its place; shown by default.
    */
    void setDeviceMenuShown (bool shouldShow);

    void paint (juce::Graphics& g) override;

    /** Lays the columns out at their full widths when the row is wide enough to leave
        the pattern view `visualizerRoomyWidth` pixels; a narrower row narrows every
        column evenly toward its smallest usable width first, so the pattern view is
        never squeezed out (at the smallest window it keeps about 200 pixels).
    */
    void resized() override;

    /** The x of a column separator (0 to numSeparators - 1) from the last layout: in
        the middle of the gap between two columns.
    */
    int getSeparatorX (int index) const noexcept { return separatorX[index]; }

    static constexpr int numSeparators = 4;

    /** How far the columns are narrowed: 1 at full width, 0 at their narrowest. */
    static float columnScaleFor (int rowWidth) noexcept;

    static constexpr int visualizerRoomyWidth = 200;

    const int labelColumnWidth = 120;
    const int patternColumnWidth = 250;
    const int controlsColumnWidth = 340;
    const int deviceColumnWidth = 230;
    const int buttonsWidth = 70;

    const int voiceIndex;

private:
    static Voice* voiceOf (SequencerEngine& engine, int index);

    SequencerEngine* engine = nullptr; // set by the engine constructor
    Voice* const voice;
    MIDIOutputManager& outputManager;
    juce::CriticalSection& voiceLock;
    const juce::Colour accentColour;

public:
    // The children, in the order they are added. Public so that the owner and the
    // tests can read and drive them as the user would; only the row sets them up.
    juce::Label voiceLabel;
    TarnwickDesign::CompactMenu divisionMenu, scaleMenu, rootMenu;
    TarnwickDesign::FlatSlider lengthSlider;
    juce::Label lengthLabel;
    TarnwickDesign::ScaleControl lockControl, mutationControl, gateControl, humanizeControl, velocityControl;
    juce::Label lockLabel, mutationLabel, gateLabel, humanizeLabel, velocityLabel;
    TarnwickDesign::FlatSlider octMinSlider, octMaxSlider;
    juce::Label octMinLabel, octMaxLabel;
    TarnwickDesign::CompactMenu deviceMenu, channelMenu;
    MiniVoiceVisualizer visualizer;
    TarnwickDesign::MuteButton muteButton;
    TarnwickDesign::SoloButton soloButton;
    TarnwickDesign::TrashButton trashButton;

private:
    void setupMenu (TarnwickDesign::CompactMenu& menu,
                    const juce::StringArray& items,
                    int selectedId,
                    std::function<void (int)> onSelect);
    void setupSlider (TarnwickDesign::FlatSlider& slider, double minimum, double maximum, double value, int boxWidth, int boxHeight);
    void setupTile (TarnwickDesign::ScaleControl& tile, float value, std::function<void (float)> onChange);
    /** A tile showing a percentage that writes field. */
    void setupTile (TarnwickDesign::ScaleControl& tile, float Voice::*field);
    void setupToggle (juce::Button& button, const juce::String& tooltip, bool Voice::*flag);
    void setupCaption (juce::Label& label, const juce::String& text, juce::Justification justification);

    /** Runs f on the voice as one edit (see SequencerEngine::editVoice), through the
        engine when the row has one, and reports it to onEdited with the voice as it
        was before and after. Every edit of the row passes here.
    */
    template <typename Function>
    void withVoice (Function&& f)
    {
        Voice before, after;
        const auto edit = [&] (Voice& v)
        {
            before = v;
            f (v);
            after = v;
        };

        if (engine != nullptr)
        {
            engine->editVoice (voiceIndex, edit);
        }
        else
        {
            const juce::ScopedLock sl (voiceLock);
            SequencerEngine::editVoiceUnlocked (*voice, outputManager, edit);
        }

        visualizer.refresh(); // it rests while the transport is stopped

        if (onEdited != nullptr)
            onEdited (voiceIndex, before, after);
    }

    /** Reads one field of the voice while holding voiceLock. Each read takes the
        lock on its own, so the engine thread never waits for more than one.
    */
    template <typename Field>
    Field read (Field Voice::*field) const
    {
        const juce::ScopedLock sl (voiceLock);
        return voice->*field;
    }

    /** Stores one field of the voice as one edit. */
    template <typename Field, typename Value>
    void write (Field Voice::*field, Value value)
    {
        withVoice ([field, value] (Voice& v)
                   { v.*field = (Field) value; });
    }

    /** Shrinks the name's font, below a wide row's, until the longest name fits. */
    void fitVoiceLabelFont();

    void setOctaveMin (int octave);
    void setOctaveMax (int octave);
    void deviceChanged (int selectedId);
    void channelChanged (int channel);

    /** Moves the voice to another output: switches off the note it sounds where that
        note went out (when the device or channel differs), then stores the new
        routing. Caller holds voiceLock.
    */
    void rerouteUnlocked (const juce::String& deviceID, const juce::String& deviceName, int channel);

    /** The device menu item that shows the voice's device, the text of the
        "(missing)" item when it is not listed, and whether the voice already has the
        identifier and name of the listed device chosen for it.
    */
    struct DeviceSelection
    {
        int id;
        juce::String missingText;
        bool voiceMatchesIt;
    };

    DeviceSelection wantedDeviceSelection (const juce::StringArray& listedNames) const;

    /** True when the device menu lists exactly these names and shows `wanted`, with
        nothing for the voice to adopt. */
    bool deviceMenuShows (const juce::StringArray& listedNames, const DeviceSelection& wanted) const;

    /** The x of each column separator, from the last layout. */
    int separatorX[numSeparators] {};
    bool deviceMenuShown = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceRowComponent)
};
