#pragma once

#include "MiniVoiceVisualizer.h"

#include "engine/SequencerEngine.h"
#include "engine/Voice.h"
#include "midi/MIDIOutputManager.h"
#include "ui/kit/CompactMenu.h"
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

    /** Rebuilds the device menu from the output manager's present list and selects
        the voice's device: by name, else by identifier. A device that is not listed
        stays the voice's and is shown as "<name> (missing)" until it is back; the
        voice keeps its identifier and name meanwhile. A menu that had a selection
        queues one change notification, which runs the device handler afterwards and
        so brings the voice in line with the menu (several refreshes before delivery
        give a single run). Called every two seconds by the main component.
    */
    void refreshDeviceList();

    void paint (juce::Graphics& g) override;
    void resized() override;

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
    juce::Slider lengthSlider;
    juce::Label lengthLabel;
    TarnwickDesign::ScaleControl lockControl, mutationControl, gateControl, humanizeControl, velocityControl;
    juce::Label lockLabel, mutationLabel, gateLabel, humanizeLabel, velocityLabel;
    juce::Slider octMinSlider, octMaxSlider;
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
    void setupSlider (juce::Slider& slider, double minimum, double maximum, double value, int boxWidth, int boxHeight);
    void setupTile (TarnwickDesign::ScaleControl& tile, float value, std::function<void (float)> onChange);
    /** A tile showing a percentage that writes field. */
    void setupTile (TarnwickDesign::ScaleControl& tile, float Voice::*field);
    void setupToggle (juce::Button& button, const juce::String& tooltip, bool Voice::*flag);
    void setupCaption (juce::Label& label, const juce::String& text, juce::Justification justification);

    /** Runs f on the voice as one edit, holding voiceLock (see SequencerEngine::editVoice). */
    template <typename Function>
    void withVoice (Function&& f)
    {
        const juce::ScopedLock sl (voiceLock);
        SequencerEngine::editVoiceUnlocked (*voice, outputManager, [&f] (Voice& v)
                                            { f (v); });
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

    /** Stores one field of the voice while holding voiceLock. */
    template <typename Field, typename Value>
    void write (Field Voice::*field, Value value)
    {
        const juce::ScopedLock sl (voiceLock);
        voice->*field = (Field) value;
    }

    void setOctaveMin (int octave);
    void setOctaveMax (int octave);
    void deviceChanged (int selectedId);
    void channelChanged (int channel);

    /** Moves the voice to another output: switches off the note it sounds where that
        note went out (when the device or channel differs), then stores the new
        routing. Caller holds voiceLock.
    */
    void rerouteUnlocked (const juce::String& deviceID, const juce::String& deviceName, int channel);

    void selectVoiceDevice();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceRowComponent)
};
