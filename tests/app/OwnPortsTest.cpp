/*
 * Drives the program's own MIDI ports and the clock outputs through the real menus, with a virtual
 * MIDI service in place of hardware. Each test sets up the service's devices, builds the main
 * component, picks menu entries or calls their handlers, and then reads the engine's state, the
 * menu items or the messages the service recorded. Devices added or removed after the build become
 * visible through an explicit refresh or timer callback. Engine ticks are played by hand, so the
 * number of notes and clock bytes does not depend on real time.
 */
#include "MainComponentFixture.h"

namespace
{
    juce::StringArray itemsOf (TarnwickDesign::CompactMenu& menu)
    {
        juce::StringArray result;
        for (int i = 0; i < menu.getNumItems(); ++i)
            result.add (menu.getItemText (i));
        return result;
    }

    struct OwnPorts : public MainComponentFixture
    {
        // Support has to be switched on first: without it openOwnPorts returns false, as the test
        // without a sequencer shows. The tests call this before the component is built, so the
        // menus list the ports from the start.
        void offerOwnPorts (VirtualMidiService& s)
        {
            s.setOwnPortsSupported (true);
            ASSERT_TRUE (s.openOwnPorts());
        }

        /** Every step of voice 0 sounds, and one timer tick plays its first step. */
        static void playOneStep (MainComponent& m)
        {
            auto& engine = m.sequencerEngine;
            {
                // The pattern is changed under the engine's lock, and the inner scope releases it
                // before the engine is started.
                const juce::ScopedLock sl (engine.engineLock);
                auto& v = engine.voices[0];
                v.isMuted = false;
                std::fill (v.gatePattern.begin(), v.gatePattern.end(), true);
                v.lock = 1.0f;
            }
            // With the engine's own timer off, the single callback below is the one tick, which is
            // why callers can expect exactly one note-on.
            engine.setTimerEnabled (false);
            engine.start();
            engine.hiResTimerCallback();
            engine.stop();
        }

        static int noteOns (VirtualMidiService& s, const juce::String& id)
        {
            int n = 0;
            for (auto& sent : s.getSentMessages (id))
                n += sent.message.isNoteOn() ? 1 : 0;
            return n;
        }
    };
}

TEST_F (OwnPorts, ListedFirstInTheVoiceMenuAndTheClockMenuAndPlayLikeAnyDevice)
{
    service.addOutput ("Synth");
    service.addInput ("Keys");
    offerOwnPorts (service);
    build();

    ASSERT_FALSE (main->voiceList.rows.empty());
    auto& row = *main->voiceList.rows[0];
    EXPECT_EQ (itemsOf (row.deviceMenu), juce::StringArray ({ "No Device", "Pelmora Out", "Synth" }));
    EXPECT_EQ (itemsOf (main->clockSourceMenu), juce::StringArray ({ "Internal", "MIDI: Pelmora Clock In", "MIDI: Keys", "Link" }));
    EXPECT_EQ (titles().indexOf ("No MIDI Devices Found"), -1) << "the own output is a device";

    // Ids count from 1 in list order, so 2 is "Pelmora Out" after "No Device". The pump's
    // condition is never true: it runs to its limit of 20 and lets queued messages through before
    // the engine is read.
    row.deviceMenu.setSelectedId (2, juce::sendNotificationSync);
    pumpMessagesUntil ([] { return false; }, 20);
    {
        const juce::ScopedLock sl (engine().engineLock);
        EXPECT_EQ (engine().voices[0].midiDeviceID, MidiService::ownOutputIdentifier());
        EXPECT_EQ (engine().voices[0].midiDeviceName, "Pelmora Out");
    }
    playOneStep (*main);
    EXPECT_EQ (noteOns (service, MidiService::ownOutputIdentifier()), 1);

    // The clock input opens like any other and feeds the follower.
    main->clockSourceMenu.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (main->followedInputID, MidiService::ownInputIdentifier());
    // 0xf8 is the one-byte MIDI timing clock message.
    const juce::uint8 pulse = 0xf8;
    service.pushMessage (MidiService::ownInputIdentifier(), juce::MidiMessage (&pulse, 1));
    // The flag checked next depends on the pulse having arrived, so the delivery is awaited first.
    service.waitUntilDelivered (MidiService::ownInputIdentifier());
    EXPECT_TRUE (main->midiClockSync.receivingClock);
}

TEST_F (OwnPorts, ASetRoutedToTheOwnOutputFindsItInTheNextRun)
{
    offerOwnPorts (service);
    build();
    main->voiceList.rows[0]->deviceMenu.setSelectedId (2, juce::sendNotificationSync);
    pumpMessagesUntil ([] { return false; }, 20);

    const auto file = juce::File::createTempFile (".json");
    main->saveChosenFile (file);
    // The first component is destroyed before the second one exists, as between two runs of the
    // program; the saved file is what carries the routing over.
    main = nullptr;

    // The next run: another service, other devices before it, the same own identifier.
    VirtualMidiService next;
    next.addOutput ("Another Synth");
    offerOwnPorts (next);
    MainComponent::Prompts quiet;
    quiet.notify = [] (juce::MessageBoxIconType, const juce::String&, const juce::String&) {};
    // The question's callback is dropped, so a load that asked something would stay unanswered and
    // the checks below would fail.
    quiet.confirm = [] (const juce::String&, const juce::String&, std::function<void (bool)>) {};
    auto again = std::make_unique<MainComponent> (next, quiet, refusing.getBaseAddress());
    again->loadChosenFile (file);
    pumpMessagesUntil ([] { return false; }, 20);
    file.deleteFile();

    EXPECT_EQ (again->voiceList.rows[0]->deviceMenu.getText(), "Pelmora Out");
    playOneStep (*again);
    EXPECT_EQ (noteOns (next, MidiService::ownOutputIdentifier()), 1);
    EXPECT_EQ (noteOns (next, "virtual-out:Another Synth"), 0);
    // The component goes while its service still exists, and messages still queued are handled
    // before the service leaves the scope.
    again = nullptr;
    pumpMessagesUntil ([] { return false; }, 20);
}

TEST_F (OwnPorts, WithoutASequencerNeitherIsListedAndNothingElseChanges)
{
    service.addOutput ("Synth");
    service.addInput ("Keys");
    // Support was not switched on, so opening fails, and the menus and openOutput below must
    // behave as if the own ports did not exist.
    EXPECT_FALSE (service.openOwnPorts());
    build();

    EXPECT_EQ (itemsOf (main->voiceList.rows[0]->deviceMenu), juce::StringArray ({ "No Device", "Synth" }));
    EXPECT_EQ (itemsOf (main->clockSourceMenu), juce::StringArray ({ "Internal", "MIDI: Keys", "Link" }));
    EXPECT_EQ (service.openOutput (MidiService::ownOutputIdentifier()), nullptr);
}

TEST_F (OwnPorts, TheClockOutMenuListsTheOutputsOwnFirstAndTicksTheChosenOnes)
{
    const auto synth = service.addOutput ("Synth");
    offerOwnPorts (service);
    build();

    // The "clock out" submenu of the title menu holds the same items.
    const auto titleMenu = main->createTitleMenu();
    const juce::PopupMenu* clockOut = nullptr;
    // The submenu belongs to titleMenu, so clockOut is valid just as long as that local menu
    // lives.
    for (juce::PopupMenu::MenuItemIterator it (titleMenu); it.next();)
        if (it.getItem().text == "clock out")
            clockOut = it.getItem().subMenu.get();
    ASSERT_NE (clockOut, nullptr);
    juce::StringArray subItems;
    // Taking the base off the ids leaves 1 for the first output, the same numbering
    // buildClockOutMenu uses by itself.
    for (juce::PopupMenu::MenuItemIterator it (*clockOut); it.next();)
        subItems.add (juce::String (it.getItem().itemID - MainComponent::clockOutItemBase) + " " + it.getItem().text);
    EXPECT_EQ (subItems, juce::StringArray ({ "1 Pelmora Out", "2 Synth" }));

    const auto ticks = [this]
    {
        juce::StringArray result;
        const auto menu = main->buildClockOutMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? " [x] " : " [ ] ") + it.getItem().text);
        return result;
    };
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [ ] Pelmora Out", "2 [ ] Synth" }));

    // Menu ids count from 1 above the base, while toggleClockOutput takes an index from 0: base +
    // 2 and index 1 both mean "Synth".
    main->titleMenuItemChosen (MainComponent::clockOutItemBase + 2); // as choosing "Synth" there does
    main->toggleClockOutput (0);
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [x] Synth" }));
    main->toggleClockOutput (1);
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [ ] Synth" }));
    main->toggleClockOutput (7); // not an output: nothing
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [ ] Synth" }));
    EXPECT_TRUE (main->session.hasUnsavedChanges()) << "the choice is part of the set";
    main->undo();
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [x] Synth" })) << "a tick is one undo step";
    main->redo();
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [ ] Synth" }));

    // A chosen output that is gone stays in the menu, ticked, until unticked.
    main->toggleClockOutput (1);
    // "Synth" was ticked again just before, because a chosen output is what the menu keeps after
    // its device goes. Index 1 still reaches the missing entry, and unticking it removes the line,
    // as no device stands behind it.
    service.removeOutput (synth);
    main->midiOutputManager.refreshDeviceList();
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out", "2 [x] Synth (missing)" }));
    main->toggleClockOutput (1);
    EXPECT_EQ (ticks(), juce::StringArray ({ "1 [x] Pelmora Out" }));

    // Playing on the internal clock, the ticked output gets Start and pulses.
    engine().setTimerEnabled (false);
    engine().start();
    engine().hiResTimerCallback();
    engine().stop();
    const auto sent = service.getSentMessages (MidiService::ownOutputIdentifier());
    // Three messages are the least that can hold Start (0xfa), one pulse and Stop (0xfc).
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent.front().message.getRawData()[0], 0xfa);
    EXPECT_EQ (sent.back().message.getRawData()[0], 0xfc);
    EXPECT_TRUE (service.getSentMessages (synth).empty());
}

TEST_F (OwnPorts, AChosenClockOutputListedUnderAnotherIdentifierIsAdopted)
{
    service.addOutput ("Drums", "drums-here");
    service.addOutput ("Drums", "second-drums");
    build();
    // Neither identifier is listed, so the name has to decide. "Drums" fits two devices and takes
    // the first, drums-here; "Gone" fits none.
    engine().setClockOutputs ({ juce::MidiDeviceInfo ("Drums", "drums-elsewhere"), juce::MidiDeviceInfo ("Gone", "gone") });

    main->timerCallback();
    // The destinations are engine state, so they are read under its lock.
    const juce::ScopedLock sl (engine().engineLock);
    const auto chosen = engine().clockOutput.getDestinations();
    ASSERT_EQ (chosen.size(), 2);
    EXPECT_EQ (chosen[0].identifier, "drums-here") << "the first listed one of that name";
    EXPECT_EQ (chosen[1].identifier, "gone") << "one with no namesake stays as it was";
}

TEST_F (OwnPorts, AClockOutputWhoseIdentifierAnotherDeviceTookIsMissingAndTheNewcomerIsNotTicked)
{
    service.addOutput ("Synth", "128-0");
    build();
    engine().setClockOutputs ({ juce::MidiDeviceInfo ("Synth", "128-0") });

    const auto ticks = [this]
    {
        juce::StringArray result;
        const auto menu = main->buildClockOutMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.add ((it.getItem().isTicked ? "[x] " : "[ ] ") + it.getItem().text);
        return result;
    };

    service.removeOutput ("128-0");
    // The newcomer has the old identifier but another name. Matching by identifier alone would
    // tick it and send it a clock the user chose for "Synth".
    service.addOutput ("Other", "128-0");
    main->timerCallback();
    EXPECT_EQ (ticks(), juce::StringArray ({ "[ ] Other", "[x] Synth (missing)" }));

    // Ticked, the newcomer is a target of its own beside the missing one.
    main->toggleClockOutput (0);
    EXPECT_EQ (ticks(), juce::StringArray ({ "[x] Other", "[x] Synth (missing)" }));
    // The missing entry comes after the listed devices, so index 1 is "Synth (missing)" and the
    // newcomer at index 0 keeps its tick.
    main->toggleClockOutput (1);
    EXPECT_EQ (ticks(), juce::StringArray ({ "[x] Other" }));
}
