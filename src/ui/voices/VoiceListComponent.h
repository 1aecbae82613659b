#pragma once

#include "VoiceRowComponent.h"

#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/**
    The voice editor area: a vertically scrolling column of voice rows, one per voice
    of the engine and in its order, above a strip with the add button.

    Every change of the engine's voice list made here is followed by a rebuild of
    every row, so no row outlives the voice it edits. A remove click is carried out
    on a later turn of the message loop: the row whose button was clicked is never
    destroyed while its click is running, and a click whose row has been rebuilt
    away in the meantime does nothing.

    Message thread only. The engine and the output manager must outlive the list.
*/
class VoiceListComponent : public juce::Component
{
public:
    VoiceListComponent (SequencerEngine& engine, MIDIOutputManager& outputManager);
    ~VoiceListComponent() override;

    /** Destroys every row and builds one per present voice, then lays them out.
        Call it after anything that changes the engine's voice list (a load).
    */
    void refreshVoiceRows();

    /** Brings the rows in line with the voices changed elsewhere (automation, an
        undo): where each row still edits the voice in its place, its controls follow
        their voice and no row is rebuilt; otherwise (voices added, removed or
        replaced) the rows are rebuilt.
    */
    void followVoices();

    /** With false, the rows show each voice's channel without its device menu (a
        plugin's voices all play on its one output); for the rows there are and
        those built later. Shown by default.
    */
    void setDeviceMenusShown (bool shouldShow);

    /** With true, a voice added with the add button takes the lowest MIDI channel no
        other voice uses (a plugin's voices all play on its one output, each on a
        channel of its own: below the most voices, 16, one channel is always free);
        with false, the default, it takes channel 1 as every new voice does.
    */
    void setAddedVoicesTakeAFreeChannel (bool shouldTakeFreeChannel) noexcept { addsOnFreeChannel = shouldTakeFreeChannel; }
    bool addedVoicesTakeAFreeChannel() const noexcept { return addsOnFreeChannel; }

    /** Runs the rows' pattern views while the transport runs and lets them rest (after
        a last look at their voices) while it is stopped. The main component calls it
        whenever the transport may have started or stopped; rows built later start
        as the engine is then.
    */
    void setTransportRunning (bool running);

    /** Receives every change of the voices made here (an edit in a row, an added or
        a removed voice) as an undoable action, with a gesture key that is the same
        for the steps of one gesture on one control; the receiver performs it (see
        VoiceEdits). Unset, changes are applied at once.
    */
    std::function<void (juce::UndoableAction* action, const juce::String& gesture)> onEdit;

    /** The engine whose voices the list shows. */
    SequencerEngine& getEngine() noexcept { return engine; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The round button that adds a voice: a plus, or a padlock once the list holds
        the most voices the engine allows, with a tooltip that says so. It stays
        enabled in both states.
    */
    class AddButton : public juce::Button
    {
    public:
        AddButton();

        void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        /** True while the list holds 16 voices. */
        bool limitReached = false;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddButton)
    };

private:
    SequencerEngine& engine;
    MIDIOutputManager& outputManager;
    bool deviceMenusShown = true;
    bool addsOnFreeChannel = false;

public:
    juce::Viewport viewport;
    juce::Component content;

    /** Row i edits voice i. Read by the main component to refresh the device menus. */
    std::vector<std::unique_ptr<VoiceRowComponent>> rows;

    AddButton addButton;

private:
    int numVoices() const;
    void addClicked();
    void removeClicked (int voiceIndex);
    void layOutRows();
    void perform (juce::UndoableAction* action, const juce::String& gesture);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoiceListComponent)
};
