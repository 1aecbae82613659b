#include "MainComponent.h"

#include "AppIcon.h"
#include "MessageBoxes.h"
#include "ui/kit/Colors.h"
#include "ui/kit/KitDrawing.h"

namespace
{
    const juce::Colour background { 0xff1a1a1a };
    const juce::Colour secondaryText { 0xffaaaaaa };

    /** "Ctrl+S", or "Cmd+S" on macOS. */
    juce::String shortcutText (char key)
    {
       #if JUCE_MAC
        return juce::String ("Cmd+") + key;
       #else
        return juce::String ("Ctrl+") + key;
       #endif
    }

    void styleCaption (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, secondaryText);
        label.setFont (juce::Font (13.0f, juce::Font::plain));
    }

    // The header's sliders: a track that stands out from the header behind it.
    void styleSlider (TarnwickDesign::FlatSlider& slider)
    {
        slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff2c2c2c));
        slider.setColour (juce::Slider::thumbColourId, TarnwickDesign::Colors::success);
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x4c4a4a4a));
        slider.ensureVisibleTrack (background);
    }
}

MainComponent::MainComponent (MidiService& service, Prompts p, const juce::String& updateHost, bool checkForUpdates, const juce::File& settingsFile)
    : midiService (service)
    , prompts (std::move (p))
    , versionChecker (updateHost, VersionChecker::defaultConnectionTimeoutMs, VersionChecker::defaultCheckDeadlineMs, checkForUpdates)
    , session (midiService)
    , voiceList (sequencerEngine, midiOutputManager)
    , versionBanner (versionChecker)
    , settings (settingsFile)
{
    // paint fills every pixel: a repaint inside never paints the window behind it too.
    setOpaque (true);
    session.addListener (this);

    // The boxes open near the window; a success gets none (the status note says it).
    if (! prompts.notify)
        prompts.notify = [this] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        { MessageBoxes::show (icon, title, text, { "OK" }, this, nullptr); };

    if (! prompts.confirm)
        prompts.confirm = [this] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
        {
            MessageBoxes::show (juce::MessageBoxIconType::QuestionIcon, title, text, { "OK", "Cancel" }, this, [answer] (int button)
                                { answer (button == 0); });
        };

    if (! prompts.askToSave)
        prompts.askToSave = [this] (const juce::String& title, const juce::String& text, std::function<void (SaveChoice)> answer)
        {
            MessageBoxes::show (juce::MessageBoxIconType::QuestionIcon, title, text, { "Save", "Discard", "Cancel" }, this, [answer] (int button)
                                { answer (button == 0 ? SaveChoice::save : button == 1 ? SaveChoice::discard : SaveChoice::cancel); });
        };

    if (! prompts.chooseFile)
        prompts.chooseFile = [this] (const juce::String& title, const juce::File& start, bool forSaving, std::function<void (const juce::File&)> chosen)
        {
            // The dialog lives in fileDialog while it is shown.
            fileDialog = std::make_unique<SetFileDialog> (title, start, "*.json", forSaving, false);
            fileDialog->open (std::move (chosen));
        };

    if (! prompts.chooseSaveFile)
        prompts.chooseSaveFile = [this] (const juce::String& title, const juce::File& proposed, const juce::String& wildcard,
                                         std::function<void (const juce::File&)> chosen)
        {
            fileDialog = std::make_unique<SetFileDialog> (title, proposed, wildcard, true, true);
            fileDialog->open (std::move (chosen));
        };

    setSize (1700, versionChecker.getStatus() != VersionChecker::upToDate ? 736 : 700);
    getLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId, background);

    // Clicks anywhere in the header that hit no control take the keyboard focus
    // here, away from a slider, so its keys and wheel return to the shortcuts.
    setWantsKeyboardFocus (true);

    playButton.setButtonText ("Play");
    playButton.onClick = [this] { togglePlay(); };
    playButton.setTooltip ("Play or pause every voice (Space)");
    playButton.setColour (juce::TextButton::buttonColourId, TarnwickDesign::Colors::success);
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    addAndMakeVisible (playButton);

    stopButton.setButtonText ("Stop");
    stopButton.onClick = [this] { stopPlayback(); };
    stopButton.setTooltip ("Stop playing, and end a recording (Escape)");
    addAndMakeVisible (stopButton);

    recButton.setClickingTogglesState (true);
    recButton.setTooltip ("Record what plays; turning it off asks where to save the take as a MIDI file.");
    recButton.onClick = [this] { setRecording (recButton.getToggleState()); };
    addAndMakeVisible (recButton);
    recordingPoll.tick = [this]
    {
        takeRecorder.noteTempo (effectiveTempo());
        takeRecorder.drain();
    };

    saveButton.setButtonText ("Save");
    saveButton.onClick = [this] { onSave(); };
    saveButton.setTooltip ("Save the set: its voices, tempo and clock, as a file (" + shortcutText ('S') + ")");
    addAndMakeVisible (saveButton);

    loadButton.setButtonText ("Load");
    loadButton.onClick = [this] { onLoad(); };
    loadButton.setTooltip ("Open a saved set in place of this one (" + shortcutText ('O') + ")");
    addAndMakeVisible (loadButton);

    styleCaption (tempoLabel, "global tempo");
    addAndMakeVisible (tempoLabel);

    tempoDisplay.setLabel ("BPM");
    tempoDisplay.setExactValue (effectiveTempo());
    tempoDisplay.onDoubleClick = [this] { beginTempoEntry(); };
    tempoDisplay.setTooltip ("Double-click to type a tempo");
    addAndMakeVisible (tempoDisplay);

    // Exact to a tenth: arrows and the wheel move 1 BPM, Shift+arrows and a
    // Shift-drag a tenth.
    tempoSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tempoSlider.setRange (20.0, 300.0, 0.1);
    tempoSlider.setSteps (1.0, 0.1);
    tempoSlider.setValue (effectiveTempo(), juce::dontSendNotification);
    tempoSlider.onValueChange = [this]
    {
        session.recordTempoChange ((float) tempoSlider.getValue());
        takeRecorder.noteTempo (effectiveTempo());
    };
    styleSlider (tempoSlider);
    tempoSlider.setRelativeDrag (true); // a click to focus it leaves the tempo alone
    tempoSlider.setTooltip ("The tempo: drag the knob, or click, then use the arrow keys or the wheel (Shift: a tenth)");
    addAndMakeVisible (tempoSlider);

    styleCaption (syncOffsetLabel, "sync offset");
    syncOffsetLabel.setTooltip ("Moves the notes against the incoming clock: below 0 they go out earlier, to make up for a slow MIDI output (often 0 to -10 ms)");
    addChildComponent (syncOffsetLabel);

    syncOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 22);
    syncOffsetSlider.setRange (-50.0, 50.0, 1.0);
    syncOffsetSlider.setSteps (1.0, 1.0);
    syncOffsetSlider.setTextValueSuffix (" ms");
    syncOffsetSlider.setValue (sequencerEngine.syncOffsetMs.load(), juce::dontSendNotification);
    syncOffsetSlider.onValueChange = [this] { session.recordSyncOffsetChange ((float) syncOffsetSlider.getValue()); };
    styleSlider (syncOffsetSlider);
    syncOffsetSlider.setRelativeDrag (true);
    syncOffsetSlider.setTooltip ("Moves the notes against the incoming clock: below 0 they go out earlier, to make up for a slow MIDI output (often 0 to -10 ms)");
    addChildComponent (syncOffsetSlider);

    clockSourceMenu.addItem ("Internal", 1);
    clockSourceMenu.setSelectedId (1, juce::dontSendNotification);
    clockSourceMenu.onChange = [this] { clockSourceChanged(); };
    clockSourceMenu.setTooltip ("Where the beat comes from: the tempo set here, the MIDI clock of an input, or a Link session");
    addAndMakeVisible (clockSourceMenu);

    styleCaption (clockLabel, "clock");
    addAndMakeVisible (clockLabel);

    addAndMakeVisible (syncIndicator);

    titleMenuArea.onClick = [this] { showTitleMenu(); };
    addAndMakeVisible (titleMenuArea);

    // The follower's callbacks run on the MIDI input thread.
    midiClockSync.onStart = [this]
    {
        // A Start of the clock that was lost: follow it again before starting.
        sequencerEngine.resumeLostClock (midiClockSync.pulseCount.load());
        sequencerEngine.start();
        {
            const juce::ScopedLock sl (sequencerEngine.engineLock);
            for (auto& v : sequencerEngine.voices)
                v.currentStep = 0;
        }
        postPlayButtonUpdate();
    };
    midiClockSync.onStop = [this]
    {
        sequencerEngine.stop();
        postPlayButtonUpdate();
    };
    midiClockSync.onClock = [this] (int pulse) { sequencerEngine.processClockPulse (pulse); };
    sequencerEngine.clockSync = &midiClockSync;

    refreshMIDIInputDevices();

    voiceList.onEdit = [this] (juce::UndoableAction* action, const juce::String& gesture) { session.performEdit (action, gesture); };
    addAndMakeVisible (voiceList);
    versionChecker.addListener (this);
    addChildComponent (versionBanner); // the banner decides its own visibility
    TarnwickDesign::neverTakeKeyboardFocus (versionBanner.getDownloadButton()); // Space plays, not downloads

    // A header group shown or hidden (the sync offset follows the clock source)
    // changes what fits on a line.
    for (auto& group : flowingHeaderGroups())
        for (auto& item : group)
            if (item.component != nullptr)
                item.component->addComponentListener (this);

    // Without an output to hear, the window says how to get one, in place.
    addChildComponent (outputHint);
    updateOutputHint();
    addChildComponent (statusNote);

    addMouseListener (&pointerWatch, true);

    session.undoManager.clearUndoHistory();
    session.markSaved(); // a new set has nothing to lose yet
    resized();   // the header groups are visible now
    startTimer (2000);
}

MainComponent::~MainComponent()
{
    session.removeListener (this);
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (&windowKeys);
    removeMouseListener (&pointerWatch);
    pointerWatch.stopTimer();
    tooltipWindow = nullptr;

    for (auto& group : flowingHeaderGroups())
        for (auto& item : group)
            if (item.component != nullptr)
                item.component->removeComponentListener (this);

    versionChecker.removeListener (this);
    stopTimer();

    if (midiInput != nullptr)
    {
        midiInput->stop();
        midiInput = nullptr;
    }

    midiClockSync.onStart = nullptr;
    midiClockSync.onStop = nullptr;
    midiClockSync.onClock = nullptr;

    // Leaving the Link session first: the peers play on after Pelmora quits.
    *linkCallbacksLive = false;
    if (linkSession != nullptr)
        linkSession->setEnabled (false);

    sequencerEngine.stop();
    sequencerEngine.setLinkSession (nullptr);
    linkSession = nullptr;
}

void MainComponent::updateOutputHint()
{
    juce::Array<juce::MidiDeviceInfo> outputs;
    for (int i = 0; i < midiOutputManager.getNumDevices(); ++i)
        outputs.add (midiOutputManager.getDeviceInfo (i));

    const auto wasShown = outputHint.isVisible();
    if (outputHint.update (outputs) != wasShown)
        resized();
}

//==============================================================================
float MainComponent::effectiveTempo()
{
    const juce::ScopedLock sl (sequencerEngine.engineLock);
    return sequencerEngine.getEffectiveTempo();
}

int MainComponent::headerTop() const
{
    return versionChecker.getStatus() != VersionChecker::upToDate ? 36 : 0;
}

void MainComponent::paint (juce::Graphics& g)
{
    const auto top = (float) headerTop();
    const auto width = getWidth();

    g.fillAll (background);

    // The moving pattern views repaint only below the header: the icon and the title
    // are drawn only when the header is part of the repaint.
    if (! g.clipRegionIntersects (juce::Rectangle<int> (0, (int) top, width, 60)))
        return;

    g.setColour (background);
    g.fillRect (0.0f, top, (float) width, (float) headerHeight);

    AppIcon::draw (g, 1.0f / 8.0f, { 16.0f, top + 14.0f });

    g.setColour (TarnwickDesign::Colors::success);
    g.setFont (juce::Font (42.0f, juce::Font::bold));
    const auto band = juce::Rectangle<int> (0, (int) top, width, 60).reduced (16, 0);
    const auto title = band.withTrimmedLeft (juce::jmin (juce::jmax (0, width - 32), 40));
    g.drawText ("Pelmora", title, juce::Justification::centredLeft, true);

    // A small chevron after the name: the name opens the title menu.
    const auto chevronX = (float) title.getX() + g.getCurrentFont().getStringWidthFloat ("Pelmora") + 8.0f;
    const auto chevronY = top + 28.0f;
    juce::Path chevron;
    chevron.addTriangle (chevronX, chevronY, chevronX + 10.0f, chevronY, chevronX + 5.0f, chevronY + 6.0f);
    g.setColour (secondaryText);
    g.fillPath (chevron);
}

std::vector<HeaderLayout::Group> MainComponent::flowingHeaderGroups()
{
    // Labels and the lamp are 20 high, menus, the display and sliders 34.
    return {
        { { &clockLabel, 50, 20 }, { &clockSourceMenu, 140, 34, 4 }, { &syncIndicator, 90, 20, 8 } },
        { { &tempoLabel, 90, 20 }, { &tempoDisplay, 80, 34, 8 }, { &tempoSlider, 120, 34, 8, 320 } },
        { { &syncOffsetLabel, 70, 20 }, { &syncOffsetSlider, 128, 34, 4 } },
    };
}

HeaderLayout::Group MainComponent::buttonHeaderGroup()
{
    return {
        { &playButton, 70, 28, 0, 0, 6 },
        { &stopButton, 70, 28, 8, 0, 6 },
        { &recButton, 56, 28, 8, 0, 6 },
        { &saveButton, 70, 28, 24, 0, 6 },
        { &loadButton, 54, 28, 8, 0, 6 }, // what the 304 of the strip leave it
    };
}

void MainComponent::resized()
{
    const auto top = headerTop();
    versionBanner.setBounds (top > 0 ? juce::Rectangle<int> (0, 0, getWidth(), 36) : juce::Rectangle<int>());

    HeaderLayout header;
    const juce::Rectangle<int> firstLine (16, top + 8, juce::jmax (0, getWidth() - 32), header.lineHeight);
    const auto lines = header.layOut (firstLine, 250, flowingHeaderGroups(), buttonHeaderGroup());
    headerHeight = 60 + (lines - 1) * (header.lineHeight + header.lineGap);

    titleMenuArea.setBounds (16, top + 8, 250, 44); // over the painted title

    if (isTempoEntryOpen())
        tempoEditor->setBounds (tempoEntryBounds());
    if (tempoMessage.isVisible())
        layOutTempoMessage();

    const auto listTop = top + headerHeight + 8;
    const auto hintHeight = outputHint.isVisible() ? OutputHint::preferredHeight : 0;
    const auto listBottom = juce::jmax (listTop, getHeight() - hintHeight);
    voiceList.setBounds (0, listTop, getWidth(), listBottom - listTop);
    outputHint.setBounds (0, listBottom, getWidth(), getHeight() - listBottom);

    // The note floats over the foot of the list, in the middle.
    const auto noteWidth = juce::jmin (statusNote.getPreferredWidth(), juce::jmax (0, getWidth() - 32));
    statusNote.setBounds ((getWidth() - noteWidth) / 2, listBottom - StatusNote::preferredHeight - 16, noteWidth, StatusNote::preferredHeight);
}

void MainComponent::componentVisibilityChanged (juce::Component&)
{
    resized();
    repaint();
}

void MainComponent::versionStatusChanged (VersionChecker::UpdateStatus)
{
    setSize (getWidth(), versionChecker.getStatus() != VersionChecker::upToDate ? 736 : 700);
    resized();
    repaint();
}

void MainComponent::pointerLeft()
{
    if (tooltipWindow != nullptr && tooltipWindow->isVisible())
        tooltipWindow->hideTip();
}

//==============================================================================
void MainComponent::togglePlay()
{
    if (sequencerEngine.isPlaying)
        sequencerEngine.stop();
    else
        sequencerEngine.start();
    updatePlayButtonText();
}

void MainComponent::stopPlayback()
{
    sequencerEngine.stop();
    updatePlayButtonText();
    setRecording (false); // Stop ends a take
}

void MainComponent::updatePlayButtonText()
{
    playButton.setButtonText (sequencerEngine.isPlaying ? "Pause" : "Play");

    // Every start and stop passes here: the pattern views move only while it plays.
    voiceList.setTransportRunning (sequencerEngine.isPlaying);
}

void MainComponent::postPlayButtonUpdate()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe != nullptr)
            safe->updatePlayButtonText();
    });
}

void MainComponent::showTempo (float tempo)
{
    // A measured clock tempo wobbles: it is shown whole, and only once it has moved
    // by 0.6 BPM. The internal tempo is the user's own, shown as set.
    if (! sequencerEngine.isClockAlive())
    {
        tempoDisplay.setExactValue (tempo);
        return;
    }

    if (lastShownTempo < 0 || std::abs (tempo - (float) lastShownTempo) >= 0.6f)
        lastShownTempo = (int) std::round (tempo);
    tempoDisplay.setValue (lastShownTempo);
}

void MainComponent::timerCallback()
{
    midiOutputManager.refreshDeviceList();
    sequencerEngine.followRenumberedDevices();
    updateOutputHint();

    for (auto& row : voiceList.rows)
        row->refreshDeviceList();

    refreshMIDIInputDevices();

    const auto shownState = syncIndicator.state;
    const auto shownFlash = syncIndicator.flash;
    const auto shownPeers = syncIndicator.peers;

    if (sequencerEngine.followsLink() && linkSession != nullptr)
    {
        syncIndicator.state = SyncIndicator::linked;
        syncIndicator.peers = linkSession->numPeers();
    }
    else if (sequencerEngine.isClockAlive())
    {
        syncBlink = ! syncBlink;
        syncIndicator.state = SyncIndicator::synced;
        syncIndicator.flash = syncBlink;
    }
    else
    {
        syncIndicator.state = sequencerEngine.clockLost        ? SyncIndicator::lost
                            : sequencerEngine.isWaitingForClock() ? SyncIndicator::waiting
                                                                  : SyncIndicator::off;
        syncIndicator.flash = false;
    }

    if (syncIndicator.state != shownState || syncIndicator.flash != shownFlash || syncIndicator.peers != shownPeers)
        syncIndicator.repaint();

    // A start or stop that reached the engine by a way that did not pass the play
    // button still sets the pattern views going, or lets them rest, within a poll.
    voiceList.setTransportRunning (sequencerEngine.isPlaying);

    showTempo (effectiveTempo());

    const auto onMidiClock = sequencerEngine.clockSource == SequencerEngine::ClockSource::MidiClock;
    tempoSlider.setEnabled (! onMidiClock);
    tempoSlider.setAlpha (onMidiClock ? 0.5f : 1.0f);

    updateWindowTitle();
}
