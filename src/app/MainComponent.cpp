#include "MainComponent.h"

#include "AppIcon.h"
#include "ui/kit/Colors.h"

namespace
{
    const juce::Colour background { 0xff1a1a1a };
    const juce::Colour secondaryText { 0xffaaaaaa };

    void styleCaption (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.setColour (juce::Label::textColourId, secondaryText);
        label.setFont (juce::Font (13.0f, juce::Font::plain));
    }

    void styleSlider (juce::Slider& slider)
    {
        slider.setColour (juce::Slider::trackColourId, juce::Colour (0xff2c2c2c));
        slider.setColour (juce::Slider::thumbColourId, TarnwickDesign::Colors::success);
        slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x4c4a4a4a));
    }
}

MainComponent::MainComponent (MidiService& service, Prompts p, const juce::String& updateHost, bool checkForUpdates)
    : midiService (service)
    , prompts (std::move (p))
    , versionChecker (updateHost, VersionChecker::defaultConnectionTimeoutMs, VersionChecker::defaultCheckDeadlineMs, checkForUpdates)
    , midiOutputManager (midiService)
    , sequencerEngine (midiOutputManager)
    , voiceList (sequencerEngine, midiOutputManager)
    , versionBanner (versionChecker)
{
    if (! prompts.notify)
        prompts.notify = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions().withIconType (icon).withTitle (title).withMessage (text).withButton ("OK"),
                                          nullptr);
        };

    if (! prompts.confirm)
        prompts.confirm = [] (const juce::String& title, const juce::String& text, std::function<void (bool)> answer)
        {
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                              .withTitle (title)
                                              .withMessage (text)
                                              .withButton ("OK")
                                              .withButton ("Cancel"),
                                          [answer] (int result) { answer (result == 1); });
        };

    setSize (1700, versionChecker.getStatus() != VersionChecker::upToDate ? 736 : 700);
    getLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId, background);

    playButton.setButtonText ("Play");
    playButton.onClick = [this]
    {
        if (sequencerEngine.isPlaying)
            sequencerEngine.stop();
        else
            sequencerEngine.start();
        updatePlayButtonText();
    };
    playButton.setColour (juce::TextButton::buttonColourId, TarnwickDesign::Colors::success);
    playButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    addAndMakeVisible (playButton);

    stopButton.setButtonText ("Stop");
    stopButton.onClick = [this]
    {
        sequencerEngine.stop();
        updatePlayButtonText();
    };
    addAndMakeVisible (stopButton);

    saveButton.setButtonText ("Save");
    saveButton.onClick = [this] { onSave(); };
    addAndMakeVisible (saveButton);

    loadButton.setButtonText ("Load");
    loadButton.onClick = [this] { onLoad(); };
    addAndMakeVisible (loadButton);

    clockOutButton.setButtonText ("clock out");
    clockOutButton.setTooltip ("Send the tempo as MIDI clock to the ticked outputs while playing on the internal clock.");
    clockOutButton.onClick = [this]
    {
        buildClockOutMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&clockOutButton),
                                           [safe = juce::Component::SafePointer<MainComponent> (this)] (int id)
                                           {
                                               if (safe != nullptr && id > 0)
                                                   safe->toggleClockOutput (id - 1);
                                           });
    };
    addAndMakeVisible (clockOutButton);

    styleCaption (tempoLabel, "global tempo");
    addAndMakeVisible (tempoLabel);

    tempoDisplay.setLabel ("BPM");
    tempoDisplay.setValue ((int) effectiveTempo());
    addAndMakeVisible (tempoDisplay);

    tempoSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tempoSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    tempoSlider.setRange (20.0, 300.0, 1.0);
    tempoSlider.setValue (effectiveTempo(), juce::dontSendNotification);
    tempoSlider.onValueChange = [this]
    {
        sequencerEngine.setTempo ((float) tempoSlider.getValue());
        tempoDisplay.setValue ((int) tempoSlider.getValue());
    };
    styleSlider (tempoSlider);
    addAndMakeVisible (tempoSlider);

    styleCaption (syncOffsetLabel, "sync offset");
    syncOffsetLabel.setTooltip ("Fine-tune alignment of outgoing notes vs. the incoming MIDI clock. Negative values fire notes earlier to compensate for MIDI output latency.");
    addChildComponent (syncOffsetLabel);

    syncOffsetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    syncOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 48, 22);
    syncOffsetSlider.setRange (-50.0, 50.0, 1.0);
    syncOffsetSlider.setTextValueSuffix (" ms");
    syncOffsetSlider.setValue (sequencerEngine.syncOffsetMs.load(), juce::dontSendNotification);
    syncOffsetSlider.onValueChange = [this] { sequencerEngine.setSyncOffsetMs ((float) syncOffsetSlider.getValue()); };
    styleSlider (syncOffsetSlider);
    syncOffsetSlider.setTooltip ("Drag to adjust. Typical values: 0 to -10 ms.");
    addChildComponent (syncOffsetSlider);

    clockSourceMenu.addItem ("Internal", 1);
    clockSourceMenu.setSelectedId (1, juce::dontSendNotification);
    clockSourceMenu.onChange = [this] { clockSourceChanged(); };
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

    addAndMakeVisible (voiceList);
    versionChecker.addListener (this);
    addChildComponent (versionBanner); // the banner decides its own visibility

    // Posted, so the box comes up over the window, which is shown after this constructor.
    if (midiOutputManager.getNumDevices() == 0)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (safe != nullptr)
                safe->prompts.notify (juce::MessageBoxIconType::InfoIcon, "No MIDI Devices Found", noMidiDevicesMessage());
        });

    startTimer (2000);
}

MainComponent::~MainComponent()
{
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
    sequencerEngine.stop();
}

juce::String MainComponent::noMidiDevicesMessage()
{
    juce::String text ("No MIDI output devices detected.\n\n"
                       "You can either connect a hardware MIDI device or create a virtual MIDI port.\n\n"
                       "To create a virtual MIDI port on macOS:\n"
                       "1. Open the Audio MIDI Setup app (found in /Applications/Utilities/)\n"
                       "2. From the Window menu, choose Show MIDI Studio\n"
                       "3. Double-click the IAC Driver and check \"Device is online\"\n"
                       "4. Add one or more ports using the + button\n\n"
                       "After setting up a port, select it in each voice's device dropdown.");

   #if JUCE_LINUX
    text << "\n\nOn Linux, start a software synthesizer that offers an ALSA MIDI input, or "
            "create virtual MIDI ports with \"sudo modprobe snd-virmidi\" and connect them "
            "with aconnect. New ports appear here within two seconds.";
   #endif

    return text;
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
    g.setColour (background);
    g.fillRect (0.0f, top, (float) width, 60.0f);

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

void MainComponent::resized()
{
    const auto top = headerTop();
    versionBanner.setBounds (top > 0 ? juce::Rectangle<int> (0, 0, getWidth(), 36) : juce::Rectangle<int>());

    auto area = getLocalBounds().withTrimmedTop (top);
    auto row = area.removeFromTop (60).reduced (16, 8);

    titleMenuArea.setBounds (row.removeFromLeft (250)); // over the painted title

    auto strip = row.removeFromRight (304);
    strip = strip.withTrimmedTop (6).withHeight (juce::jmin (28, juce::jmax (0, strip.getHeight() - 6)));
    playButton.setBounds (strip.removeFromLeft (70));
    strip.removeFromLeft (8);
    stopButton.setBounds (strip.removeFromLeft (70));
    strip.removeFromLeft (24);
    saveButton.setBounds (strip.removeFromLeft (70));
    strip.removeFromLeft (8);
    loadButton.setBounds (strip.removeFromLeft (70));

    row.removeFromLeft (24);
    auto controls = row.removeFromLeft (780);

    // The "clock out" menu in what is left between the controls and the buttons.
    auto spare = row.withTrimmedLeft (16).withTrimmedRight (16);
    clockOutButton.setBounds (spare.removeFromRight (juce::jmin (90, spare.getWidth())).withY (strip.getY()).withHeight (strip.getHeight()));

    auto place = [] (juce::Component& c, juce::Rectangle<int>& from, int width, int height)
    {
        c.setBounds (from.removeFromLeft (width).withHeight (height));
    };

    auto sync = controls.removeFromRight (210);
    sync.removeFromLeft (8);
    place (syncOffsetLabel, sync, 70, 20);
    sync.removeFromLeft (4);
    place (syncOffsetSlider, sync, sync.getWidth(), 34);

    place (clockLabel, controls, 50, 20);
    controls.removeFromLeft (4);
    place (clockSourceMenu, controls, 140, 34);
    controls.removeFromLeft (8);
    place (syncIndicator, controls, 90, 20);
    controls.removeFromLeft (8);
    place (tempoLabel, controls, 90, 20);
    controls.removeFromLeft (8);
    place (tempoDisplay, controls, 80, 34);
    controls.removeFromLeft (8);
    place (tempoSlider, controls, controls.getWidth(), 34);

    voiceList.setBounds (0, top + 68, getWidth(), juce::jmax (0, getHeight() - top - 68));
}

void MainComponent::versionStatusChanged (VersionChecker::UpdateStatus)
{
    setSize (getWidth(), versionChecker.getStatus() != VersionChecker::upToDate ? 736 : 700);
    resized();
    repaint();
}

//==============================================================================
void MainComponent::updatePlayButtonText()
{
    playButton.setButtonText (sequencerEngine.isPlaying ? "Pause" : "Play");
}

void MainComponent::postPlayButtonUpdate()
{
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe != nullptr)
            safe->updatePlayButtonText();
    });
}

void MainComponent::timerCallback()
{
    midiOutputManager.refreshDeviceList();
    adoptClockOutputsByName();

    for (auto& row : voiceList.rows)
        row->refreshDeviceList();

    refreshMIDIInputDevices();

    if (sequencerEngine.isClockAlive())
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
    syncIndicator.repaint();

    const auto tempo = effectiveTempo();
    if (lastShownTempo < 0 || std::abs (tempo - (float) lastShownTempo) >= 0.6f)
        lastShownTempo = (int) std::round (tempo);
    tempoDisplay.setValue (lastShownTempo);

    const auto onMidiClock = sequencerEngine.clockSource == SequencerEngine::ClockSource::MidiClock;
    tempoSlider.setEnabled (! onMidiClock);
    tempoSlider.setAlpha (onMidiClock ? 0.5f : 1.0f);
}
