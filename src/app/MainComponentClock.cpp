// The clock-source menu of the main component and its sync indicator.

#include "MainComponent.h"
#include "ValueEdit.h"

#include "engine/NetworkLinkSession.h"
#include "ui/kit/Colors.h"

namespace
{
    const juce::String inputPrefix ("MIDI: ");

    int indexOfInput (const juce::Array<juce::MidiDeviceInfo>& inputs, const juce::String& identifier)
    {
        for (int i = 0; i < inputs.size(); ++i)
            if (inputs.getReference (i).identifier == identifier)
                return i;
        return -1;
    }
}

void MainComponent::refreshMIDIInputDevices()
{
    const auto inputs = midiService.getInputDevices();
    const auto selected = clockSourceMenu.getSelectedId();

    auto upToDate = clockSourceMenu.getNumItems() == inputs.size() + 2
                    && clockSourceMenu.getItemId (inputs.size() + 1) == linkItemId;
    for (int i = 0; upToDate && i < inputs.size(); ++i)
        upToDate = clockSourceMenu.getItemText (i + 1) == inputPrefix + inputs.getReference (i).name;

    if (upToDate)
        return;

    refreshingInputs = true;
    clockSourceMenu.clear (juce::sendNotificationAsync); // the handler re-applies the selection later
    clockSourceMenu.addItem ("Internal", 1);
    for (int i = 0; i < inputs.size(); ++i)
        clockSourceMenu.addItem (inputPrefix + inputs.getReference (i).name, i + 2);
    clockSourceMenu.addItem ("Link", linkItemId);

    // Keep following the same input wherever it now stands in the list; positions
    // shift whenever an input before it comes or goes.
    auto restored = 1;
    if (selected == linkItemId)
        restored = linkItemId;
    else if (selected >= 2)
    {
        if (followedInputID.isNotEmpty())
            restored = indexOfInput (inputs, followedInputID) + 2; // 1 when it is gone
        else if (selected <= inputs.size() + 1)
            restored = selected;
    }

    clockSourceMenu.setSelectedId (juce::jmax (1, restored), juce::dontSendNotification);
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
}

void MainComponent::clockSourceChanged()
{
    if (refreshingInputs)
        return;

    const auto id = clockSourceMenu.getSelectedId();

    if (id == linkItemId)
    {
        if (midiInput != nullptr)
        {
            midiInput->stop();
            midiInput = nullptr;
        }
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

    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput = nullptr;
    }

    const auto info = inputs[id - 2];
    midiInput = midiService.openInput (info.identifier, &midiClockSync);

    if (midiInput != nullptr)
    {
        // No input delivers yet, so the ring can be cleared safely.
        midiClockSync.pulseTimeCount = 0;
        midiClockSync.pulseTimeWriteIndex = 0;
        midiInput->start();
        leaveLink();
        sequencerEngine.setClockSource (SequencerEngine::ClockSource::MidiClock);
        syncOffsetLabel.setVisible (true);
        syncOffsetSlider.setVisible (true);
        lastShownTempo = -1;
        sequencerEngine.clockLost = false;
        followedInputID = info.identifier;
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

    if (asked == SequencerEngine::ClockSource::Link && selected != linkItemId)
        clockSourceMenu.setSelectedId (linkItemId, juce::sendNotificationSync);
    else if (asked == SequencerEngine::ClockSource::Internal && selected == linkItemId)
        clockSourceMenu.setSelectedId (1, juce::sendNotificationSync);
}

juce::Array<juce::MidiDeviceInfo> MainComponent::missingClockOutputs() const
{
    const auto count = midiOutputManager.getNumDevices();
    juce::StringArray listed;
    for (int i = 0; i < count; ++i)
        listed.add (midiOutputManager.getDeviceInfo (i).identifier);

    juce::Array<juce::MidiDeviceInfo> missing;
    const juce::ScopedLock sl (sequencerEngine.engineLock);
    for (auto& d : sequencerEngine.clockOutput.getDestinations())
        if (! listed.contains (d.identifier))
            missing.add (d);
    return missing;
}

void MainComponent::adoptClockOutputsByName()
{
    const auto missing = missingClockOutputs();
    if (missing.isEmpty())
        return;

    juce::Array<juce::MidiDeviceInfo> listed;
    for (int i = 0; i < midiOutputManager.getNumDevices(); ++i)
        listed.add (midiOutputManager.getDeviceInfo (i));

    juce::Array<juce::MidiDeviceInfo> chosen;
    {
        const juce::ScopedLock sl (sequencerEngine.engineLock);
        chosen = sequencerEngine.clockOutput.getDestinations();
    }

    auto changed = false;
    for (auto& d : chosen)
    {
        if (! missing.contains (d) || d.name.isEmpty())
            continue;

        for (auto& info : listed)
        {
            const auto taken = std::any_of (chosen.begin(), chosen.end(), [&info] (auto& c) { return c.identifier == info.identifier; });
            if (info.name == d.name && ! taken)
            {
                d.identifier = info.identifier;
                changed = true;
                break;
            }
        }
    }

    if (changed)
        sequencerEngine.setClockOutputs (chosen);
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
        menu.addItem (firstId + i, info.name, true, sequencerEngine.clockOutput.isDestination (info.identifier));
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

        if (sequencerEngine.clockOutput.isDestination (info.identifier))
            chosen.removeIf ([&info] (const juce::MidiDeviceInfo& d) { return d.identifier == info.identifier; });
        else
            chosen.add (info);
    }
    // A tick or untick in the "clock out" menu: the chosen outputs before and after.
    performEdit (new ValueEdit<juce::Array<juce::MidiDeviceInfo>> ([this] (const juce::Array<juce::MidiDeviceInfo>& outputs)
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
