/*
 * Checks the output manager against a virtual service that records what each port was sent. A
 * device has to be listed and then opened before notes reach it; sends name it by identifier or by
 * the handle that openPort returns, and both lead to the same record of sounding keys. That record
 * counts the holders of a key, which decides when a note-off really goes out. The tests clear the
 * recorded messages between phases, so that expected counts cover one phase only.
 */
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
    struct OutputManagerFixture : public ::testing::Test
    {
        // The outputs are added before the manager is made, so its first list already holds them
        // and no refresh is needed.
        OutputManagerFixture()
        {
            a = service.addOutput ("Synth A", "id-a");
            b = service.addOutput ("Synth B", "id-b");
            manager = std::make_unique<MIDIOutputManager> (service);
        }

        // Reads from the service, not the manager, so it still works once a device is unplugged or
        // the manager is gone.
        std::vector<juce::MidiMessage> sent (const juce::String& id)
        {
            std::vector<juce::MidiMessage> result;
            for (auto& s : service.getSentMessages (id))
                result.push_back (s.message);
            return result;
        }

        // Declared before the manager, and so destroyed after it: the manager still sends
        // note-offs through the service while it is being destroyed.
        VirtualMidiService service;
        juce::String a, b;
        std::unique_ptr<MIDIOutputManager> manager;
    };
}

TEST_F (OutputManagerFixture, ListsDevicesAndAnswersOutsideTheListWithEmptyInfo)
{
    EXPECT_EQ (manager->getNumDevices(), 2);
    EXPECT_EQ (manager->getDeviceNames(), juce::StringArray ({ "Synth A", "Synth B" }));
    EXPECT_EQ (manager->getDeviceInfo (1).identifier, "id-b");

    for (int index : { -1, 2 })
    {
        auto info = manager->getDeviceInfo (index);
        EXPECT_TRUE (info.name.isEmpty() && info.identifier.isEmpty());
    }
}

TEST_F (OutputManagerFixture, OpensLazilyOnceByIdentifierOnly)
{
    // Sent before any open: the note is dropped and not recorded as sounding, so no note-off is
    // owed for it later.
    manager->sendNoteOn (a, 1, 60, 100);
    EXPECT_TRUE (sent (a).empty()) << "never opens a device on send";
    EXPECT_FALSE (manager->isDeviceOpen (a));
    EXPECT_TRUE (manager->getActiveNotes().empty());

    manager->openDevice ("Synth A", "Synth A"); // a listed name, but not an identifier
    EXPECT_FALSE (manager->isDeviceOpen ("Synth A"));

    manager->openDevice (a, "whatever");
    manager->openDevice (a, "Synth A");
    EXPECT_TRUE (manager->isDeviceOpen (a));
    EXPECT_EQ (service.getOpenCount (a), 1);
    EXPECT_TRUE (sent (a).empty()) << "nothing is sent to a freshly opened device";
}

TEST_F (OutputManagerFixture, FailedOpenIsRetriedAndAnUnpluggedDeviceIsSilencedClosedAndReopened)
{
    // A failed open must leave nothing behind that makes the next attempt think the port is
    // already open.
    service.setOpenFails (a, true);
    manager->openDevice (a, "Synth A");
    EXPECT_FALSE (manager->isDeviceOpen (a));

    service.setOpenFails (a, false);
    manager->openDevice (a, "Synth A");
    EXPECT_TRUE (manager->isDeviceOpen (a));
    manager->openDevice (b, {});
    manager->sendNoteOn (a, 3, 60, 100);
    manager->sendNoteOn (b, 1, 61, 100);

    // Unplugged: its sounding note is ended, then nothing more goes to it.
    service.removeOutput (a);
    // The refresh is what notices the loss. It ends the sounding note, closes the port and forgets
    // the key, while the other device's note stays on record.
    manager->refreshDeviceList();
    EXPECT_EQ (manager->getNumDevices(), 1);
    EXPECT_FALSE (manager->isDeviceOpen (a));
    EXPECT_TRUE (manager->isDeviceOpen (b)) << "the other device is untouched";
    const auto active = manager->getActiveNotes();
    ASSERT_EQ (active.size(), 1u);
    EXPECT_EQ (active.begin()->deviceID, b);
    // The note-on and its note-off, and nothing else: the sixteen controllers that destruction
    // sends do not follow here.
    ASSERT_EQ (sent (a).size(), 2u);
    EXPECT_TRUE (sent (a)[1].isNoteOff() && sent (a)[1].getChannel() == 3 && sent (a)[1].getNoteNumber() == 60);

    EXPECT_FALSE (manager->sendNoteOn (a, 1, 62, 100));
    manager->openDevice (a, {});
    EXPECT_FALSE (manager->isDeviceOpen (a)) << "not listed: not opened";

    // Plugged back under the same identifier: opened anew by the next use.
    service.addOutput ("Synth A", a);
    manager->refreshDeviceList();
    manager->openDevice (a, {});
    EXPECT_TRUE (manager->isDeviceOpen (a));
    // One open before the unplugging and one after; the attempt that failed is not counted.
    EXPECT_EQ (service.getOpenCount (a), 2);
    EXPECT_TRUE (manager->sendNoteOn (a, 1, 62, 100));
}

TEST_F (OutputManagerFixture, NoteOnAndOffBytesKeysAndClampedChannels)
{
    manager->openDevice (a, {});

    struct Case
    {
        int channel, sentChannel;
    };
    // Channels are limited to 1 to 16 before the status byte is built: 17 goes out as 16, which
    // gives 0x90 + 15 = 0x9f, and -3 goes out as 1, which gives 0x90.
    for (auto c : { Case { 0, 1 }, Case { -3, 1 }, Case { 5, 5 }, Case { 16, 16 }, Case { 17, 16 } })
    {
        service.clearSentMessages();
        manager->sendNoteOn (a, c.channel, 64, 90);
        // The record holds the limited channel. A note-off given the same out-of-range channel is
        // limited in the same way and so finds its key.
        ASSERT_EQ (manager->getActiveNotes().count ({ a, c.sentChannel, 64 }), 1u) << "the key as it went out";
        manager->sendNoteOff (a, c.channel, 64);
        EXPECT_TRUE (manager->getActiveNotes().empty());

        auto messages = sent (a);
        ASSERT_EQ (messages.size(), 2u);
        EXPECT_EQ (messages[0].getRawData()[0], 0x90 + c.sentChannel - 1);
        EXPECT_EQ (messages[0].getRawData()[1], 64);
        EXPECT_EQ (messages[0].getRawData()[2], 90);
        EXPECT_EQ (messages[1].getRawData()[0], 0x80 + c.sentChannel - 1) << "a true note-off status";
        EXPECT_EQ (messages[1].getRawData()[2], 0);
    }

    service.clearSentMessages();
    // The note is masked to 7 bits; the velocity is taken as 8 bits, then limited to 127.
    manager->sendNoteOn (a, 1, 200, 200);
    // 300 does not fit in 8 bits and wraps to 44 before the limit applies, while 200 fits and is
    // cut to 127. Limiting first would give 127 for both.
    manager->sendNoteOn (a, 1, 60, 300);
    EXPECT_EQ (sent (a)[0].getRawData()[1], 200 & 0x7f);
    EXPECT_EQ (sent (a)[0].getRawData()[2], 127);
    EXPECT_EQ (sent (a)[1].getRawData()[2], 300 & 0xff);
}

TEST_F (OutputManagerFixture, AKeyHeldTwiceIsStruckAgainAndEndsWithItsLastHolder)
{
    const auto handle = manager->openPort (a);
    // Clears the record after reading it, so each call returns only what was sent since the call
    // before.
    const auto bytes = [this]
    {
        std::vector<std::array<int, 2>> result; // status, note
        for (auto& m : sent (a))
            result.push_back ({ m.getRawData()[0], m.getRawData()[1] });
        service.clearSentMessages();
        return result;
    };
    using Bytes = std::vector<std::array<int, 2>>;

    // Channel 0 goes out on channel 1 and note 188 as 60: one key, whoever sends it how.
    manager->sendNoteOn (a, 1, 60, 100);
    // The second note-on raises the key's holders to two. The sounding note is ended before it is
    // struck again, so the synth never has two note-ons waiting for one note-off.
    manager->sendNoteOn (handle, 0, 60 + 128, 100);
    EXPECT_EQ (bytes(), (Bytes { { 0x90, 60 }, { 0x80, 60 }, { 0x90, 60 } })) << "struck again, never stacked";
    EXPECT_EQ (manager->getActiveNotes().size(), 1u);

    // Holders go from two to one, so nothing is sent; the release through the handle below takes
    // the count to zero and sends the note-off.
    manager->sendNoteOff (a, 1, 60);
    EXPECT_TRUE (bytes().empty()) << "the other holder keeps it sounding";
    EXPECT_EQ (manager->getActiveNotes().size(), 1u);

    EXPECT_TRUE (manager->sendNoteOff (handle, 1, 60));
    EXPECT_EQ (bytes(), (Bytes { { 0x80, 60 } }));
    EXPECT_TRUE (manager->getActiveNotes().empty());

    manager->sendNoteOff (a, 1, 60);
    manager->sendNoteOff (a, 2, 61);
    EXPECT_TRUE (bytes().empty()) << "nothing for a key nobody holds";
}

TEST_F (OutputManagerFixture, AKeyEndedForAllHoldersIsNotEndedAgainByThem)
{
    manager->openDevice (a, {});
    // Three holders on one key, which all-notes-off must end with a single note-off, not three.
    for (int i = 0; i < 3; ++i)
        manager->sendNoteOn (a, 4, 50, 100);
    service.clearSentMessages();
    manager->sendAllNotesOff();
    EXPECT_EQ (sent (a).size(), 1u + 16u) << "one note-off for the key, then the controllers";
    service.clearSentMessages();

    // Each holder still releases the key in its own time. The count was dropped along with the
    // key, so these late releases find nothing to end.
    for (int i = 0; i < 3; ++i)
        manager->sendNoteOff (a, 4, 50);
    EXPECT_TRUE (sent (a).empty());
    EXPECT_TRUE (manager->getActiveNotes().empty());
}

TEST_F (OutputManagerFixture, AllNotesOffSendsNoteOffsFirstThenSixteenControllersPerOpenOutput)
{
    manager->openDevice (a, {});
    manager->openDevice (b, {});
    manager->sendAllNotesOff();
    EXPECT_EQ (sent (a).size(), 16u);
    EXPECT_EQ (sent (b).size(), 16u);

    service.clearSentMessages();
    manager->sendNoteOn (b, 3, 70, 100);
    manager->sendNoteOn (a, 1, 40, 100);
    // Drops the two note-ons, so that the first message of each port below is the note-off.
    service.clearSentMessages();
    manager->sendAllNotesOff();

    for (auto& [id, note, channel] : { std::tuple { a, 40, 1 }, std::tuple { b, 70, 3 } })
    {
        auto messages = sent (id);
        ASSERT_EQ (messages.size(), 17u);
        EXPECT_TRUE (messages[0].isNoteOff());
        EXPECT_EQ (messages[0].getNoteNumber(), note);
        EXPECT_EQ (messages[0].getChannel(), channel);
        // Index 0 is the note-off, so the message at index ch is the one for channel ch.
        // Controller 123 with value 0 is MIDI's All Notes Off.
        for (int ch = 1; ch <= 16; ++ch)
        {
            const auto& m = messages[(size_t) ch];
            EXPECT_TRUE (m.isController() && m.getControllerNumber() == 123 && m.getControllerValue() == 0);
            EXPECT_EQ (m.getChannel(), ch);
        }
    }
    EXPECT_TRUE (manager->getActiveNotes().empty());
}

TEST_F (OutputManagerFixture, DestructionSilencesSoundingNotesBeforeClosing)
{
    manager->openDevice (a, {});
    manager->sendNoteOn (a, 1, 60, 100);
    manager.reset();

    auto messages = sent (a);
    // One note-on, one note-off and sixteen controllers. They can be sent only while the port is
    // open, so they have to come before the closing.
    ASSERT_EQ (messages.size(), 18u);
    EXPECT_TRUE (messages[1].isNoteOff());
    EXPECT_TRUE (messages.back().isController());
}

TEST (OutputManagerIdentifierOrder, AgreesWithTheFrameworkComparisonAndFindsEveryDevice)
{
    using Order = MIDIOutputManager::IdentifierOrder;
    // Covers the empty string, a prefix, both letter cases and characters of two, three and four
    // UTF-8 bytes. The last entry matters for those: bytes compared as signed values would put é
    // before z, as its first byte, 0xc3, would be negative.
    const juce::String ids[] = { "", "a", "ab", "b", "Z", "128:0", "128:1", "hw:1,0,0",
                                 juce::String::fromUTF8 ("Synth \xc3\xa9"),       // é
                                 juce::String::fromUTF8 ("Synth \xe2\x82\xac"),   // €
                                 juce::String::fromUTF8 ("Synth \xf0\x9f\x8e\xb9"), // a keyboard emoji
                                 "Synth z" };

    const auto sign = [] (int x) { return (x > 0) - (x < 0); };
    // Each identifier meets every other in both directions and itself as well, so equality and
    // symmetry are checked too. Only signs are compared, as the size of the result carries no
    // meaning.
    for (auto& x : ids)
        for (auto& y : ids)
            EXPECT_EQ (sign (Order::compare (x, y)), sign (x.compare (y))) << x << " vs " << y;

    // Devices whose identifiers differ only in a multi-byte character are told apart.
    VirtualMidiService service;
    juce::StringArray opened;
    for (auto& id : ids)
        if (id.isNotEmpty())
            opened.add (service.addOutput (id, id));
    MIDIOutputManager manager (service);

    for (auto& id : opened)
    {
        manager.openDevice (id, {});
        manager.sendNoteOn (id, 1, 60, 100);
    }
    // Two identifiers taken for equal would share one key, and the record would be smaller than
    // the list of devices.
    ASSERT_EQ (manager.getActiveNotes().size(), (size_t) opened.size());

    for (auto& id : opened)
    {
        manager.sendNoteOff (id, 1, 60);
        // One note-on and one note-off each: a release that found another device's key would leave
        // one port short.
        ASSERT_EQ (service.getSentMessages (id).size(), 2u) << id;
    }
    EXPECT_TRUE (manager.getActiveNotes().empty());
}

TEST_F (OutputManagerFixture, AHandleSendsWhileItsPortIsOpenAndNothingOnceItWasClosed)
{
    const auto handle = manager->openPort (a);
    ASSERT_FALSE (handle.isNull());
    EXPECT_TRUE (manager->sendNoteOn (handle, 2, 60, 100));
    EXPECT_EQ (manager->getActiveNotes().count ({ a, 2, 60 }), 1u) << "the same record as by identifier";
    EXPECT_TRUE (manager->sendNoteOff (handle, 2, 60));
    EXPECT_TRUE (manager->getActiveNotes().empty());

    service.removeOutput (a);
    manager->refreshDeviceList();
    EXPECT_FALSE (manager->isOpen (handle));
    EXPECT_TRUE (manager->openPort (a).isNull()) << "not listed";

    service.addOutput ("Synth A", a);
    manager->refreshDeviceList();
    const auto again = manager->openPort (a);
    ASSERT_FALSE (again.isNull());
    // The identifier is the same as before, yet a handle belongs to one opening of the port. A
    // holder of an old handle has to call openPort again after the device returns.
    EXPECT_FALSE (manager->sendNoteOn (handle, 1, 61, 100)) << "the old handle does not reach the new port";
    EXPECT_TRUE (manager->sendNoteOn (again, 1, 61, 100));
    // The on and off sent before the unplugging and the one note-on through the new handle; the
    // refused send left no trace.
    EXPECT_EQ (sent (a).size(), 3u);
    EXPECT_EQ (manager->openPort (a).slot, again.slot) << "an open port keeps its handle";
}
