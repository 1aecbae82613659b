/*
 * Shows one row per engine voice in a scrolling column, with an add button in a strip below.
 * Clicks and row edits become actions from `VoiceEdits`, which go to `onEdit` or are performed on
 * the spot; an action that changes the engine then calls `refreshVoiceRows`, which destroys the
 * rows and builds new ones. `followVoices` is the lighter way to catch up with the engine: it
 * rebuilds when the rows no longer match the voices and otherwise lets each row update itself. The
 * engine's voices are read under `engineLock`, which is released before rows are built.
 */
#include "VoiceListComponent.h"

#include "VoiceEdits.h"

#include "ui/kit/KitDrawing.h"

#include <cmath>

namespace
{
const juce::Colour listBackground { 0xff1a1a1au };
const juce::Colour scrollThumb { 0xb24a4a4au };
const juce::Colour hoverDisc { 0x4c2c2c2cu };

constexpr int rowHeight = 150;
constexpr int rowPitch = 166; // a row and the gap below it
constexpr int margin = 16;
constexpr int stripHeight = 50;
constexpr int addButtonSize = 32;
} // namespace

VoiceListComponent::VoiceListComponent (SequencerEngine& e, MIDIOutputManager& manager)
    : engine (e)
    , outputManager (manager)
{
    // The false leaves ownership of `content` with this object; the viewport will not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    // A scroll bar looks its colours up on itself, not on the viewport around it.
    for (auto* bar : { &viewport.getVerticalScrollBar(), &viewport.getHorizontalScrollBar() })
    {
        bar->setColour (juce::ScrollBar::backgroundColourId, listBackground);
        bar->setColour (juce::ScrollBar::trackColourId, listBackground);
        bar->setColour (juce::ScrollBar::thumbColourId, scrollThumb);
    }
    addAndMakeVisible (viewport);

    // A click between the rows takes the focus from a row's slider or tile, as a
    // click on a row does.
    content.setWantsKeyboardFocus (true);

    addButton.onClick = [this]
    { addClicked(); };
    addAndMakeVisible (addButton);

    refreshVoiceRows();
}

VoiceListComponent::~VoiceListComponent()
{
    // Taken apart in a fixed order: the rows go, last one first, while `content` still stands, and
    // then the viewport lets go of `content`.
    removeChildComponent (&addButton);

    while (! rows.empty())
        rows.pop_back();

    viewport.setViewedComponent (nullptr, false);
}

int VoiceListComponent::numVoices() const
{
    // The lock covers just this read, so the count can be out of date once it is returned. Code
    // that goes on to index the voices has to check again.
    const juce::ScopedLock sl (engine.engineLock);
    return (int) engine.voices.size();
}

//==============================================================================
void VoiceListComponent::refreshVoiceRows()
{
    // Every row is destroyed here, so this must not run inside a callback of a row's own button;
    // `removeClicked` defers its work for that reason.
    while (! rows.empty())
        rows.pop_back();

    const auto n = numVoices();

    for (int i = 0; i < n; ++i)
    {
        {
            // The count came from an earlier hold of the lock, so each index is checked again
            // before a row is built for it.
            const juce::ScopedLock sl (engine.engineLock);
            if (i >= (int) engine.voices.size())
                continue;
        }

        // Not under the lock: the row takes it itself for every field it reads.
        auto row = std::make_unique<VoiceRowComponent> (i, engine, outputManager);
        row->onRemove = [this] (int index)
        { removeClicked (index); };
        row->onEdited = [this] (int index, const Voice& before, const Voice& after)
        {
            // The row has already changed the voice by now. An edit that leaves every setting
            // equal is dropped; otherwise the gesture text names the voice and its settings, as in
            // "voice 2: velocity". Without `onEdit` the change stands but is not recorded.
            const auto changed = VoiceEdits::changedSettings (before, after);
            if (changed.isNotEmpty() && onEdit != nullptr)
                onEdit (VoiceEdits::settingsEdit (*this, index, before, after), "voice " + juce::String (index) + ": " + changed);
        };
        // A new row starts from the engine's present state, because `setTransportRunning` reaches
        // just the rows that exist when it is called.
        row->visualizer.setTransportRunning (engine.isPlaying);
        row->setDeviceMenuShown (deviceMenusShown);
        content.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    const auto full = numVoices() >= SequencerEngine::maxVoices;
    // Repaints the button just when it changes between the plus and the padlock.
    if (full != addButton.limitReached)
    {
        addButton.limitReached = full;
        addButton.repaint();
    }
    addButton.setTooltip (full ? juce::String (SequencerEngine::maxVoices) + " voices is the most: remove one to add another"
                               : juce::String ("Add a voice"));

    layOutRows();
}

void VoiceListComponent::followVoices()
{
    bool sameVoices = true;
    {
        const juce::ScopedLock sl (engine.engineLock);
        sameVoices = rows.size() == engine.voices.size();
        // Compares addresses, not contents: a vector that has grown or been refilled may have
        // moved its voices, and the rows would then point at the old places. A voice overwritten
        // in place counts as the same one.
        for (size_t i = 0; sameVoices && i < rows.size(); ++i)
            sameVoices = rows[i]->getVoice() == &engine.voices[i];
    }

    if (! sameVoices)
    {
        refreshVoiceRows();
        return;
    }

    for (auto& row : rows)
        row->followVoice();
}

void VoiceListComponent::setDeviceMenusShown (bool shouldShow)
{
    // Remembered so that rows built later get the same setting.
    deviceMenusShown = shouldShow;
    for (auto& row : rows)
        row->setDeviceMenuShown (shouldShow);
}

void VoiceListComponent::setTransportRunning (bool running)
{
    for (auto& row : rows)
        row->visualizer.setTransportRunning (running);
}

void VoiceListComponent::addClicked()
{
    // The button still takes clicks at the limit and merely looks locked, so the limit is enforced
    // here as well as in the action.
    if (numVoices() >= SequencerEngine::maxVoices)
        return;

    perform (VoiceEdits::addVoice (*this), {});
}

// Takes charge of `action`. A handler in `onEdit` receives it along with the duty to perform and
// delete it; without a handler it is performed once and deleted, so it cannot be undone.
void VoiceListComponent::perform (juce::UndoableAction* action, const juce::String& gesture)
{
    if (onEdit != nullptr)
    {
        onEdit (action, gesture);
        return;
    }

    const std::unique_ptr<juce::UndoableAction> owned (action);
    owned->perform();
}

void VoiceListComponent::removeClicked (int voiceIndex)
{
    // This runs inside the click of the row's own button, so the row must outlive
    // it: the removal and the rebuild wait for the message loop. A rebuild in the
    // meantime (another remove, an add, a load) destroys the row, and then this
    // click, which meant a voice that may since have moved, is dropped.
    if (voiceIndex < 0 || voiceIndex >= (int) rows.size())
        return;

    juce::Component::SafePointer<VoiceListComponent> list (this);
    juce::Component::SafePointer<VoiceRowComponent> row (rows[(size_t) voiceIndex].get());

    // The safe pointers are captured by value and tested when the message arrives, since the list
    // itself may be gone by then.
    juce::MessageManager::callAsync ([list, row, voiceIndex]
                                     {
                                         if (list == nullptr || row == nullptr)
                                             return;

                                         list->perform (VoiceEdits::removeVoice (*list, voiceIndex), {}); });
}

//==============================================================================
void VoiceListComponent::paint (juce::Graphics& g)
{
    g.fillAll (listBackground);
}

void VoiceListComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // In a view lower than 50 the strip takes the whole height and the viewport gets none. At
    // height 400 the strip starts at 350 and the button at 350 + 25 - 16 = 359, centred in it.
    const auto strip = juce::jmin (h, stripHeight);

    addButton.setBounds (w / 2 - addButtonSize / 2, (h - strip) + strip / 2 - addButtonSize / 2, addButtonSize, addButtonSize);
    viewport.setBounds (0, 0, w, juce::jmax (h - strip, 0));

    // Comes after the viewport's bounds are set, because the row widths are derived from them.
    layOutRows();
}

void VoiceListComponent::layOutRows()
{
    const auto v = viewport.getWidth();

    // In a viewport 600 wide the rows are 548 wide from x = 16 and the content is 580, which
    // leaves a margin of 16 on the right and 20 for the scroll bar. The third row starts at 16 + 2
    // * 166 = 348.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (margin, margin + rowPitch * (int) i, juce::jmax (v - 52, 0), rowHeight);

    // Three rows give 32 + 498 = 530: the last row ends at 498, followed by its gap and the bottom
    // margin.
    content.setSize (juce::jmax (v - 20, 0), 2 * margin + rowPitch * (int) rows.size());
}

//==============================================================================
VoiceListComponent::AddButton::AddButton()
    : juce::Button (juce::String())
{
    TarnwickDesign::neverTakeKeyboardFocus (*this);
}

void VoiceListComponent::AddButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;

    if (! limitReached)
    {
        if (highlighted || down)
        {
            g.setColour (hoverDisc);
            g.fillEllipse (0.0f, 0.0f, w, h);
        }

        // On the 32 pixel button an arm is 12.8 long, so the plus spans 25.6 of the width and
        // height.
        const auto arm = 0.4f * juce::jmin (w, h);
        g.setColour (down ? juce::Colour (0xffc4c4c4u) : highlighted ? juce::Colours::white
                                                                     : juce::Colour (0xffaaaaaau));
        g.fillRect (cx - arm, cy - 1.0f, 2.0f * arm, 2.0f);
        g.fillRect (cx - 1.0f, cy - arm, 2.0f, 2.0f * arm);
        return;
    }

    if (highlighted)
    {
        g.setColour (hoverDisc);
        g.fillEllipse (0.0f, 0.0f, w, h);
    }

    g.setColour (highlighted ? juce::Colour (0xe6888888u) : juce::Colour (0x80888888u));
    // The padlock's body; its top edge lies level with the centre of the shackle's ellipse.
    g.fillRoundedRectangle (cx - 5.5f, cy - 1.0f, 11.0f, 9.0f, 2.0f);

    // The shackle: the left half of an ellipse around (cx, cy - 1), from its bottom
    // through its left-most point to its top; its lower half lies over the body.
    const auto pointAt = [cx, cy] (float t)
    { return juce::Point<float> (cx + 3.5f * std::sin (t), (cy - 1.0f) - 6.0f * std::cos (t)); };

    juce::Path shackle;
    const auto pi = juce::MathConstants<float>::pi;
    shackle.startNewSubPath (pointAt (pi));
    // Steps of 0.05 do not divide the half turn evenly: the loop stops after k = 62, and the line
    // after it adds the exact end point.
    for (int k = 1; pi + 0.05f * (float) k < 2.0f * pi; ++k)
        shackle.lineTo (pointAt (pi + 0.05f * (float) k));
    shackle.lineTo (pointAt (2.0f * pi));

    g.strokePath (shackle, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
