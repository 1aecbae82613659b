#include "RunUntil.h"

#include "app/MainComponent.h"
#include "app/MainWindow.h"
#include "midi/ClockGenerator.h"
#include "support/NoteLedger.h"

#include <gtest/gtest.h>


// The whole program in a real window over a virtual MIDI service: pick an output,
// play, follow a clock, lose it, and close the window while playing.
TEST (Desktop, PlayFollowAClockLoseItAndCloseWhilePlaying)
{
    VirtualMidiService service;
    service.addOutput ("Synth A", "synth-a");
    const auto synth = service.addOutput ("Synth B", "synth-b");
    const auto clockInput = service.addInput ("Clock", "clock-in");

    auto window = std::make_unique<MainWindow> ("Pelmora", service);
    bool closeRequested = false;
    window->onCloseRequested = [&] { closeRequested = true; };

    auto& main = *dynamic_cast<MainComponent*> (window->getContentComponent());
    ASSERT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "Pelmora");
    EXPECT_EQ (main.getWidth(), 1700);
    EXPECT_TRUE (window->isResizable());
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1200);
    EXPECT_EQ (limits->getMinimumHeight(), 400);
    EXPECT_EQ (limits->getMaximumWidth(), 4000);
    EXPECT_EQ (limits->getMaximumHeight(), 3000);
    // What a drag of the corner does: the limits hold.
    const auto before = window->getBounds();
    limits->setBoundsForComponent (window.get(), before.withSize (800, 200), false, false, true, true);
    EXPECT_EQ (window->getWidth(), 1200);
    EXPECT_EQ (window->getHeight(), 400);
    limits->setBoundsForComponent (window.get(), before.withSize (5000, 3500), false, false, true, true);
    EXPECT_EQ (window->getWidth(), 4000);
    EXPECT_EQ (window->getHeight(), 3000);
    window->setBounds (before);

    // Pick "Synth B" (id 3 after "No Device" and "Synth A") in the first row, then play.
    main.voiceList.rows[0]->deviceMenu.setSelectedId (3, juce::sendNotificationSync);
    main.playButton.triggerClick();
    EXPECT_TRUE (runUntil ([&] { return main.playButton.getButtonText() == "Pause"; }, 1000));
    ASSERT_TRUE (runUntil ([&] { return NoteLedger::noteOns (service, synth).size() >= 3; }, 3000));

    // Follow the clock input at 128 BPM.
    main.clockSourceMenu.setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (main.sequencerEngine.clockSource.load(), SequencerEngine::ClockSource::MidiClock);
    ClockGenerator clock (service, clockInput);
    clock.play ({ ClockGenerator::Segment::pulses (24 * 16, 128.0) }); // 16 beats, 7.5 s

    EXPECT_TRUE (runUntil ([&] { return main.tempoDisplay.getValueText() == "128"
                                     && main.syncIndicator.state == MainComponent::SyncIndicator::synced; },
                           7000));
    EXPECT_EQ (main.tempoDisplay.getValueText(), "128");

    // Stop the pulses: the engine falls back within 2.1 s of the last one and plays on.
    clock.stop();
    const auto lastPulse = main.midiClockSync.lastClockTimeMs.load();
    ASSERT_TRUE (runUntil ([&] { return main.sequencerEngine.clockLost.load(); }, 4000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - lastPulse, 2100.0);
    EXPECT_TRUE (main.sequencerEngine.isPlaying);
    EXPECT_TRUE (runUntil ([&] { return main.syncIndicator.state == MainComponent::SyncIndicator::lost; }, 2500));

    const auto notesAtLoss = NoteLedger::noteOns (service, synth).size();
    ASSERT_TRUE (runUntil ([&] { return NoteLedger::noteOns (service, synth).size() >= notesAtLoss + 2; }, 2000))
        << "playback continues on the internal clock";
    EXPECT_EQ (main.playButton.getButtonText(), "Pause");

    // Close while playing: the device picked is an unsaved change, so the window asks
    // first; Discard closes, and every sounding note is switched off before the ports close.
    EXPECT_EQ (window->getName(), juce::String (juce::CharPointer_UTF8 ("Pelmora *")));
    window->closeButtonPressed();
    juce::AlertWindow* prompt = nullptr;
    ASSERT_TRUE (runUntil ([&] { return (prompt = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }, 2000));
    EXPECT_EQ (prompt->getName(), "Unsaved Changes");
    EXPECT_FALSE (closeRequested);
    prompt->exitModalState (2); // "Discard"
    EXPECT_TRUE (runUntil ([&] { return closeRequested; }, 1000));
    window = nullptr;

    auto sent = service.getSentMessages (synth);
    std::map<int, int> sounding;
    bool controllersSeen = false;
    for (auto& s : sent)
    {
        if (s.message.isController())
        {
            if (! controllersSeen)
            {
                for (auto& [note, count] : sounding)
                    EXPECT_EQ (count, 0) << "note " << note << " still sounding when the ports began closing";
            }
            controllersSeen = true;
        }
        else if (s.message.isNoteOn())
        {
            ASSERT_FALSE (controllersSeen);
            ++sounding[s.message.getNoteNumber()];
        }
        else if (s.message.isNoteOff())
        {
            sounding[s.message.getNoteNumber()] = 0;
        }
    }
    EXPECT_TRUE (controllersSeen);
    EXPECT_TRUE (NoteLedger::hangingNotes (service, { synth }).empty());
}
