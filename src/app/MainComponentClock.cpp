// The clock-source menu of the main component and its sync indicator.

#include "MainComponent.h"
#include "session/ValueEdit.h"

#include "midi/DeviceIdentity.h"

#include "engine/NetworkLinkSession.h"
#include "ui/kit/Colors.h"

namespace
{
    const juce::String inputPrefix ("MIDI: ");
    const juce::String missingSuffix (" (missing)");
}

int MainComponent::followedInputIndex (const juce::Array<juce::MidiDeviceInfo>& inputs) const
{
    return followedInputID.isEmpty() ? -1 : DeviceIdentity::indexIn (inputs, followedInputID, followedInputName);
}

void MainComponent::followClockInput (const juce::Array<juce::MidiDeviceInfo>& inputs)
{
    if (followedInputID.isEmpty())
        return;

    const auto index = followedInputIndex (inputs);

    if (index < 0)
    {
        // Gone, or its identifier now another device's: no port stays open for it,
        // and the input is waited for under its own name.
        if (midiInput != nullptr)
        {
            midiInput->stop();
            midiInput = nullptr;
        }
        return;
    }

    const auto& info = inputs.getReference (index);
    if (midiInput != nullptr && info.identifier == followedInputID)
        return;

    // Back, perhaps under a new identifier: followed again without being chosen again.
    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput = nullptr;
    }

    midiInput = midiService.openInput (info.identifier, &midiClockSync);
    if (midiInput == nullptr)
        return; // tried again at the next poll

    midiClockSync.pulseTimeCount = 0;
    midiClockSync.pulseTimeWriteIndex = 0;
    midiInput->start();
    followedInputID = info.identifier;
    const juce::ScopedLock sl (sequencerEngine.engineLock);
    sequencerEngine.clockInput = info;
}

void MainComponent::refreshMIDIInputDevices()
{
    const auto inputs = midiService.getInputDevices();
    followClockInput (inputs);

    const auto selected = clockSourceMenu.getSelectedId();
    const auto followed = followedInputIndex (inputs);
    const auto missing = followedInputID.isNotEmpty() && followed < 0;
    const auto missingText = inputPrefix + (followedInputName.isNotEmpty() ? followedInputName : followedInputID) + missingSuffix;

    auto upToDate = clockSourceMenu.getNumItems() == inputs.size() + (missing ? 3 : 2)
                    && clockSourceMenu.getItemId (clockSourceMenu.getNumItems() - 1) == linkItemId
                    && (! missing || clockSourceMenu.getItemText (inputs.size() + 1) == missingText);
    for (int i = 0; upToDate && i < inputs.size(); ++i)
        upToDate = clockSourceMenu.getItemText (i + 1) == inputPrefix + inputs.getReference (i).name;

    const auto followedItem = missing ? missingInputItemId : followed + 2;

    if (upToDate)
    {
        // The list as shown; the selection may still lag behind a set's input.
        if (followedInputID.isNotEmpty() && selected != linkItemId && selected != followedItem)
            clockSourceMenu.setSelectedId (followedItem, juce::dontSendNotification);
        return;
    }

    refreshingInputs = true;
    clockSourceMenu.clear (juce::sendNotificationAsync); // the handler re-applies the selection later
    clockSourceMenu.addItem ("Internal", 1);
    for (int i = 0; i < inputs.size(); ++i)
        clockSourceMenu.addItem (inputPrefix + inputs.getReference (i).name, i + 2);
    if (missing)
        clockSourceMenu.addItem (missingText, missingInputItemId);
    clockSourceMenu.addItem ("Link", linkItemId);

    // Keep following the same input wherever it now stands in the list; positions
    // shift whenever an input before it comes or goes. An input not listed stays
    // chosen, shown as missing, until it is back.
    auto restored = 1;
    if (selected == linkItemId)
        restored = linkItemId;
    else if (followedInputID.isNotEmpty())
        restored = followedItem;
    else if (selected >= 2 && selected <= inputs.size() + 1)
        restored = selected;

    clockSourceMenu.setSelectedId (restored, juce::dontSendNotification);
    refreshingInputs = false;
}

void MainComponent::switchToInternalClock()
{
    leaveLink();
    sequencerEngine.setClockSource (SequencerEngine::ClockSource::Internal);
    midiClockSync.reset();
    midiClockSync.pulseTimeCount = 0;
    midiClockSync.pulseTimeWriteIndex = 0;
    sequencerEngine.clockLost = false;
    syncOffsetLabel.setVisible (false);
    syncOffsetSlider.setVisible (false);
    lastShownTempo = -1;
    followedInputID.clear();
    followedInputName.clear();
}

void MainComponent::clockSourceChanged()
{
    if (refreshingInputs)
        return;

    const auto id = clockSourceMenu.getSelectedId();

    if (id == missingInputItemId)
        return; // the chosen input, absent for now: it is waited for

    if (id == linkItemId)
    {
        if (midiInput != nullptr)
        {
            midiInput->stop();
            midiInput = nullptr;
        }
        followedInputName.clear();
        chooseLink();
        return;
    }

    if (id == 1)
    {
        if (midiInput != nullptr)
        {
            midiInput->stop();
            midiInput = nullptr;
        }
        switchToInternalClock();
        return;
    }

    const auto inputs = midiService.getInputDevices();
    if (! juce::isPositiveAndBelow (id - 2, inputs.size()))
        return;

    // The input followed already (a rebuild's notification): its port stays as it is.
    if (midiInput != nullptr && followedInputIndex (inputs) == id - 2)
        return;

    followMidiClockInput (inputs[id - 2], true, true);
}

void MainComponent::followMidiClockInput (const juce::MidiDeviceInfo& info, bool listed, bool reportFailure)
{
    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput = nullptr;
    }

    // One not listed is not opened: its identifier may be another device's now.
    if (listed)
        midiInput = midiService.openInput (info.identifier, &midiClockSync);

    if (midiInput != nullptr || ! reportFailure)
    {
        // No input delivers yet, so the ring can be cleared safely.
        midiClockSync.pulseTimeCount = 0;
        midiClockSync.pulseTimeWriteIndex = 0;
        if (midiInput != nullptr)
            midiInput->start();
        leaveLink();
        sequencerEngine.setClockSource (SequencerEngine::ClockSource::MidiClock);
        syncOffsetLabel.setVisible (true);
        syncOffsetSlider.setVisible (true);
        lastShownTempo = -1;
        sequencerEngine.clockLost = false;
        followedInputID = info.identifier;
        followedInputName = info.name;
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        sequencerEngine.clockInput = info;
        return;
    }

    prompts.notify (juce::MessageBoxIconType::WarningIcon, "MIDI Input Error",
                    "Failed to open MIDI input device: " + info.name);
    clockSourceMenu.setSelectedId (1, juce::dontSendNotification);
    switchToInternalClock();
}

//==============================================================================
void MainComponent::chooseLink()
{
    if (linkSession == nullptr)
    {
        linkSession = makeLinkSession != nullptr ? makeLinkSession()
                                                 : std::make_unique<NetworkLinkSession> ((double) sequencerEngine.tempo);

        // A peer's shared Play and Stop arrive on the session's thread, as a MIDI
        // clock's Start and Stop do on the input thread.
        linkSession->onStartStop = [this, live = linkCallbacksLive] (bool playing)
        {
            if (! *live)
                return;
            playing ? sequencerEngine.start() : sequencerEngine.stop();
            postPlayButtonUpdate();
        };

        sequencerEngine.setLinkSession (linkSession.get());

        // A peer's tempo shows at once, not at the next poll.
        linkSession->onTimelineChanged = [wake = linkSession->onTimelineChanged,
                                          safe = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (wake)
                wake();
            juce::MessageManager::callAsync ([safe]
                                             {
                                                 if (safe != nullptr)
                                                     safe->showLinkTempo();
                                             });
        };
    }

    midiClockSync.reset();
    midiClockSync.pulseTimeCount = 0;
    midiClockSync.pulseTimeWriteIndex = 0;
    followedInputID.clear();

    if (! linkSession->isEnabled())
    {
        // Alone, the session starts at the tempo set here; joining, it takes the peers'.
        linkSession->setTempo ((double) sequencerEngine.tempo);
        linkSession->setStartStopSyncEnabled (sequencerEngine.linkStartStopSync);
        linkSession->setEnabled (true);
    }

    sequencerEngine.setClockSource (SequencerEngine::ClockSource::Link);
    sequencerEngine.clockLost = false;
    syncOffsetLabel.setVisible (true);
    syncOffsetSlider.setVisible (true);
    lastShownTempo = -1;
    showLinkTempo();
}

void MainComponent::leaveLink()
{
    if (linkSession == nullptr || ! linkSession->isEnabled())
        return;

    linkSession->setEnabled (false);
    tempoSlider.setValue (sequencerEngine.tempo, juce::dontSendNotification);
    tempoDisplay.setExactValue (sequencerEngine.tempo);
}

void MainComponent::showLinkTempo()
{
    if (linkSession == nullptr || ! sequencerEngine.followsLink())
        return;

    const auto bpm = (float) linkSession->currentTempo();
    tempoDisplay.setExactValue (bpm);
    tempoSlider.setValue (bpm, juce::dontSendNotification);
}

void MainComponent::setLinkStartStopSync (bool enabled)
{
    sequencerEngine.linkStartStopSync = enabled;
    if (linkSession != nullptr)
        linkSession->setStartStopSyncEnabled (enabled);
}

void MainComponent::applyDocumentClockSource()
{
    setLinkStartStopSync (sequencerEngine.linkStartStopSync);

    const auto asked = sequencerEngine.documentClockSource;
    const auto selected = clockSourceMenu.getSelectedId();

    if (asked == SequencerEngine::ClockSource::MidiClock && sequencerEngine.documentClockInput.has_value())
    {
        // The input the set names, found by its name where its identifier changed;
        // absent, it is chosen all the same and waited for.
        const auto wanted = *sequencerEngine.documentClockInput;
        const auto inputs = midiService.getInputDevices();
        const auto index = DeviceIdentity::indexIn (inputs, wanted.identifier, wanted.name);
        if (selected == linkItemId)
            clockSourceMenu.setSelectedId (1, juce::dontSendNotification);
        followMidiClockInput (index >= 0 ? inputs.getReference (index) : wanted, index >= 0, false);
        refreshMIDIInputDevices();
    }
    else if (asked == SequencerEngine::ClockSource::Link && selected != linkItemId)
        clockSourceMenu.setSelectedId (linkItemId, juce::sendNotificationSync);
    else if (asked == SequencerEngine::ClockSource::Internal && selected == linkItemId)
        clockSourceMenu.setSelectedId (1, juce::sendNotificationSync);
}

juce::Array<juce::MidiDeviceInfo> MainComponent::missingClockOutputs() const
{
    const auto count = midiOutputManager.getNumDevices();
    juce::Array<juce::MidiDeviceInfo> listed;
    for (int i = 0; i < count; ++i)
        listed.add (midiOutputManager.getDeviceInfo (i));

    // Not listed, or its identifier held by another device now.
    juce::Array<juce::MidiDeviceInfo> missing;
    const juce::ScopedLock sl (sequencerEngine.engineLock);
    for (auto& d : sequencerEngine.clockOutput.getDestinations())
        if (DeviceIdentity::indexIn (listed, d.identifier, d.name) < 0)
            missing.add (d);
    return missing;
}

juce::PopupMenu MainComponent::buildClockOutMenu (int firstId) const
{
    juce::PopupMenu menu;
    const auto count = midiOutputManager.getNumDevices();
    const auto missing = missingClockOutputs();

    if (count == 0 && missing.isEmpty())
        menu.addItem (-1, "No MIDI outputs", false);

    for (int i = 0; i < count; ++i)
    {
        const auto info = midiOutputManager.getDeviceInfo (i);
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        menu.addItem (firstId + i, info.name, true, sequencerEngine.clockOutput.isDestination (info));
    }

    // Chosen outputs that are not there now (a set from another machine, a device
    // unplugged) stay visible, so they can be unticked.
    for (int j = 0; j < missing.size(); ++j)
        menu.addItem (firstId + count + j, missing.getReference (j).name + " (missing)", true, true);

    return menu;
}

void MainComponent::toggleClockOutput (int index)
{
    // The device is read before engineLock is taken: engineLock before deviceLock only.
    const auto count = midiOutputManager.getNumDevices();
    const auto info = index < count ? midiOutputManager.getDeviceInfo (index)
                                    : missingClockOutputs()[index - count];
    if (info.identifier.isEmpty())
        return;

    juce::Array<juce::MidiDeviceInfo> before, chosen;
    {
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        before = chosen = sequencerEngine.clockOutput.getDestinations();

        if (sequencerEngine.clockOutput.isDestination (info))
            chosen.removeIf ([&info] (const juce::MidiDeviceInfo& d) { return ClockOutput::isSameDevice (d, info); });
        else
            chosen.add (info);
    }
    // A tick or untick in the "clock out" menu: the chosen outputs before and after.
    session.performEdit (new ValueEdit<juce::Array<juce::MidiDeviceInfo>> ([this] (const juce::Array<juce::MidiDeviceInfo>& outputs)
                                                                  { sequencerEngine.setClockOutputs (outputs); },
                                                                  before, chosen),
                 {});
}

//==============================================================================
void MainComponent::SyncIndicator::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();
    const auto cy = (float) height / 2.0f;
    const auto green = TarnwickDesign::Colors::success;
    const auto red = TarnwickDesign::Colors::error;

    g.setFont (juce::Font (13.0f, juce::Font::plain));

    if (state == synced)
    {
        g.setColour (flash ? green : green.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (5.0f, cy - 5.0f, 10.0f, 10.0f);
        g.setColour (green);
        g.drawText ("SYNC", juce::Rectangle<int> (20, 0, juce::jmax (0, width - 20), height), juce::Justification::centredLeft, true);
    }
    else if (state == lost)
    {
        g.setColour (red);
        juce::Path triangle;
        triangle.addTriangle (10.0f, cy - 6.0f, 4.0f, cy + 6.0f, 16.0f, cy + 6.0f);
        g.fillPath (triangle);

        g.setColour (juce::Colour (0xff1a1a1a));
        g.fillRect (9.0f, cy - 3.0f, 2.0f, 4.0f);
        g.fillEllipse (9.0f, cy + 2.0f, 2.0f, 2.0f);

        g.setColour (red);
        g.drawText ("CLOCK LOST", juce::Rectangle<int> (22, 0, juce::jmax (0, width - 22), height), juce::Justification::centredLeft, true);
    }
    else if (state == linked)
    {
        g.setColour (green);
        g.fillEllipse (5.0f, cy - 5.0f, 10.0f, 10.0f);
        g.drawText ("LINK " + juce::String (peers), juce::Rectangle<int> (20, 0, juce::jmax (0, width - 20), height), juce::Justification::centredLeft, true);
    }
    else if (state == waiting)
    {
        // A hollow dot: the clock is chosen and will be followed once it runs.
        const auto grey = juce::Colour (0xffaaaaaa);
        g.setColour (grey);
        g.drawEllipse (5.5f, cy - 4.5f, 9.0f, 9.0f, 1.0f);
        g.drawText ("WAITING", juce::Rectangle<int> (20, 0, juce::jmax (0, width - 20), height), juce::Justification::centredLeft, true);
    }
}
