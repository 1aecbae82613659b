/*
 * Checks a virtual MIDI service through its public calls, with no hardware involved. Devices are
 * added first, and the returned id is then used to open a port, push messages or read back what
 * was sent. Output tests compare the recorded messages and their times, while input tests hand a
 * recording callback to the port and wait for delivery before looking at it.
 */
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Messages arrive on a thread other than the test's, so both vectors are filled under the
    // mutex. They grow together: entry i of each belongs to the same delivery.
    struct RecordingCallback : public juce::MidiInputCallback
    {
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            messages.push_back (m);
            threads.push_back (std::this_thread::get_id());
        }

        std::mutex mutex;
        std::vector<juce::MidiMessage> messages;
        std::vector<std::thread::id> threads;
    };
}

TEST (VirtualMidiService, OutputsRecordMessagesWithTheirSendTime)
{
    VirtualMidiService service;
    double fakeNow = 42.5;
    // The lambda captures by reference, so assigning fakeNow changes the stamp of the next send:
    // 42.5 for the note on, 50.0 for the note off.
    service.setTimeSource ([&] { return fakeNow; });
    auto id = service.addOutput ("Out");
    auto port = service.openOutput (id);
    ASSERT_NE (port, nullptr);

    port->sendMessageNow (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    fakeNow = 50.0;
    port->sendMessageNow (juce::MidiMessage::noteOff (1, 60));

    auto sent = service.getSentMessages (id);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_DOUBLE_EQ (sent[0].timeMs, 42.5);
    EXPECT_DOUBLE_EQ (sent[1].timeMs, 50.0);

    // Unplugging removes it from the list but an open port keeps working.
    service.removeOutput (id);
    EXPECT_TRUE (service.getOutputDevices().isEmpty());
    EXPECT_EQ (service.openOutput (id), nullptr);
    port->sendMessageNow (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    // The record outlives the removal: two messages from before it plus one after make 3.
    EXPECT_EQ (service.getSentMessages (id).size(), 3u);
}

TEST (VirtualMidiService, OpensCanBeMadeToFail)
{
    VirtualMidiService service;
    auto out = service.addOutput ("Out");
    auto in = service.addInput ("In");
    RecordingCallback callback;

    service.setOpenFails (out, true);
    service.setOpenFails (in, true);
    EXPECT_EQ (service.openOutput (out), nullptr);
    EXPECT_EQ (service.openInput (in, &callback), nullptr);

    service.setOpenFails (out, false);
    EXPECT_NE (service.openOutput (out), nullptr);
    EXPECT_EQ (service.openOutput ("never-added"), nullptr);
}

TEST (VirtualMidiService, InputsDeliverInOrderOnAThreadOfTheirOwnOnlyWhileStarted)
{
    VirtualMidiService service;
    auto in = service.addInput ("Clock", "clock-in");
    RecordingCallback callback;
    auto port = service.openInput (in, &callback);
    ASSERT_NE (port, nullptr);

    // If this clock were kept for later, the count below would be 51 and every note would sit one
    // index too high.
    service.pushMessage (in, juce::MidiMessage::midiClock()); // not started: unheard
    port->start();
    for (int i = 0; i < 50; ++i)
        service.pushMessage (in, juce::MidiMessage::noteOn (1, i, (juce::uint8) 1));
    // Without this wait the size check would race the delivering thread.
    service.waitUntilDelivered (in);

    {
        std::lock_guard<std::mutex> lock (callback.mutex);
        ASSERT_EQ (callback.messages.size(), 50u);
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ (callback.messages[(size_t) i].getNoteNumber(), i);
        for (auto id : callback.threads)
            EXPECT_NE (id, std::this_thread::get_id());
    }

    port->stop();
    service.pushMessage (in, juce::MidiMessage::midiStart());
    service.waitUntilDelivered (in);
    EXPECT_EQ (callback.messages.size(), 50u);
}

TEST (VirtualMidiService, InputsCanBePluggedInAtAPositionOfTheList)
{
    VirtualMidiService service;
    service.addInput ("A");
    service.addInput ("B");
    service.addInput ("C", {}, 0);
    // 99 lies past the end, so D is appended: A B, then C A B, then C A B D.
    service.addInput ("D", {}, 99);

    juce::StringArray names;
    for (auto& info : service.getInputDevices())
        names.add (info.name);
    EXPECT_EQ (names, juce::StringArray ({ "C", "A", "B", "D" }));
}
