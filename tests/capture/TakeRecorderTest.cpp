/*
 * Plays a sequencer engine over virtual MIDI outputs with a recorder attached, and holds the
 * recorded take against the messages the outputs received. The fixture tests move a manual clock
 * shared by engine and recorder, so event times can be compared exactly. A take is armed with
 * start, fed by emptying the ring with drain while notes are sent, and handed over by finish,
 * which also ends notes still sounding. Two tests then write the take to a MIDI file and have it
 * read back by mido. The last test runs on the engine's own thread in real time.
 */
#include "support/EngineFixture.h"
#include "support/MidoCheck.h"

#include "capture/TakeRecorder.h"
#include "capture/TakeWriter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

namespace
{
/** An engine on the virtual clock with two voices on two outputs, and a recorder on
        the same clock.
    */
struct Recording : public EngineFixture
{
    Recording()
    {
        seed (7);
        engine->addVoice();
        route (1, "keys", 5);
        {
            const juce::ScopedLock sl (engine->engineLock);
            engine->voices[1].division = 4; // 1/16 beside the first voice's 1/8
        }
        // Without the shared clock the exact time comparisons in expectSameEvents would fail.
        recorder.setTimeSource (clock.source());
    }

    // Tests that write no file get here too: deleteFile does not fail on a file that does not
    // exist.
    ~Recording() override { file.deleteFile(); }

    /** What an output received that is a note-on or a note-off. */
    std::vector<VirtualMidiService::SentMessage> notesSentTo (const juce::String& id) const
    {
        std::vector<VirtualMidiService::SentMessage> notes;
        for (auto& s : service.getSentMessages (id))
            if (s.message.isNoteOnOrOff())
                notes.push_back (s);
        return notes;
    }

    /** The take's events of one voice, leaving out the note-offs it added at its end. */
    static std::vector<Take::Event> eventsOf (const Take& take, int voice, bool withClosing)
    {
        std::vector<Take::Event> result;
        for (auto& e : take.events)
            if (e.voice == voice)
                result.push_back (e);

        // Closing note-offs are recognised only by a time equal to endMs. A note-off the engine
        // really sent at that very moment would be dropped as well, so a test that uses this ends
        // its take between two ticks, at 3000.3 for example.
        if (! withClosing)
            while (! result.empty() && ! result.back().isNoteOn && result.back().timeMs == take.endMs)
                result.pop_back();

        return result;
    }

    /** Runs the clock in 1 ms ticks as the fixture does, emptying the ring as it goes. */
    void playUntil (double ms)
    {
        // Steps of at most 50 ms keep the ring from filling between drains, and jmin stops the
        // last one at `ms`: from 1100 to 2000 that makes 18 steps. If the clock is already at
        // `ms`, nothing runs and nothing is drained.
        while (clock.now() < ms)
        {
            runUntil (juce::jmin (ms, clock.now() + 50.0));
            recorder.drain();
        }
    }

    // The base class has made the engine before this member is built, and destroys it only after
    // this member is gone.
    TakeRecorder recorder { *engine };
    juce::File file { juce::File::createTempFile (".mid") };
};

void expectSameEvents (const std::vector<Take::Event>& recorded, const std::vector<VirtualMidiService::SentMessage>& sent)
{
    // Guards the indexing below. It leaves only this helper, so the calling test carries on after
    // a mismatch.
    ASSERT_EQ (recorded.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        const auto& m = sent[i].message;
        EXPECT_EQ (recorded[i].timeMs, sent[i].timeMs) << i;
        EXPECT_EQ (recorded[i].isNoteOn, m.isNoteOn()) << i;
        EXPECT_EQ (recorded[i].channel, m.getChannel()) << i;
        EXPECT_EQ (recorded[i].note, m.getNoteNumber()) << i;
        // A note-off is expected with velocity 0 in the take, whatever release velocity the
        // message carries.
        EXPECT_EQ (recorded[i].velocity, m.isNoteOn() ? m.getVelocity() : 0) << i;
    }
}
} // namespace

TEST_F (Recording, KeepsEverySentNoteAtItsSendTimeThroughATempoChangeAndEndsWhatStillSounds)
{
    recorder.start (120.0); // armed at 1000, before Play
    clock.set (1100.0);
    engine->start();
    playUntil (2000.0);

    // Engine and recorder are each told the new tempo while the clock stands at 2000, the time
    // expected of the second tempo change below.
    engine->setTempo (150.0f);
    recorder.noteTempo (150.0);
    playUntil (3000.0);
    // Moves the clock without running the engine, so the end falls off the 1 ms grid and no sent
    // message can share its time.
    clock.set (3000.3);

    ASSERT_FALSE (outputs->getActiveNotes().empty()) << "notes sound as the take ends";
    const auto take = recorder.finish();

    // The take begins with the first note, on Play.
    const auto synthNotes = notesSentTo (synth), keysNotes = notesSentTo ("keys");
    ASSERT_FALSE (synthNotes.empty());
    EXPECT_EQ (take.startMs, synthNotes.front().timeMs);
    EXPECT_EQ (take.endMs, 3000.3);
    EXPECT_EQ (take.droppedEvents, 0);

    expectSameEvents (eventsOf (take, 0, false), synthNotes);
    expectSameEvents (eventsOf (take, 1, false), keysNotes);

    // Each voice's sounding note got its note-off at the end of the take.
    for (int v : { 0, 1 })
    {
        const auto all = eventsOf (take, v, true);
        ASSERT_FALSE (all.empty());
        EXPECT_FALSE (all.back().isNoteOn);
        EXPECT_EQ (all.back().timeMs, 3000.3);
        EXPECT_EQ (all.back().note, (v == 0 ? synthNotes : keysNotes).back().message.getNoteNumber());
    }

    ASSERT_EQ (take.tempoChanges.size(), 2u);
    EXPECT_EQ (take.tempoChanges[0].bpm, 120.0);
    EXPECT_EQ (take.tempoChanges[1].timeMs, 2000.0);
    EXPECT_EQ (take.tempoChanges[1].bpm, 150.0);

    // The file, read by mido: 1.92 ticks a millisecond at 120 BPM, 2.4 at 150.
    const auto start = take.startMs;
    // 960 ticks a beat give 960 × 120 / 60000 = 1.92 ticks a millisecond, and 2.4 at 150 BPM. The
    // tick of the change stays unrounded so that later ticks are rounded once. With a start at
    // 1100 the change is at 1728, and 2500 falls on 1728 + 500 × 2.4 = 2928.
    const auto changeTick = (2000.0 - start) * 1.92;
    const auto tickOf = [=] (double t)
    { return (juce::int64) std::llround (t < 2000.0 ? (t - start) * 1.92 : changeTick + (t - 2000.0) * 2.4); };

    ASSERT_TRUE (TakeWriter::write (take, file).wasOk());

    MidiExpectation expected;
    // Tempos are in microseconds a beat: 60,000,000 / 120 = 500000 and 60,000,000 / 150 = 400000.
    expected.tempos = { { 0, 500000 }, { std::llround (changeTick), 400000 } };
    expected.endTick = tickOf (3000.3);
    // The outputs got no note-off for the notes still sounding, so the end tick is passed along;
    // it has to be set before this line.
    expected.tracks = { { "voice 1", MidiExpectation::notesFrom (synthNotes, tickOf, expected.endTick) },
                        { "voice 2", MidiExpectation::notesFrom (keysNotes, tickOf, expected.endTick) } };
    EXPECT_EQ (expected.tracks[1].notes.front().channel, 5);
    EXPECT_EQ (checkWithMido (file, expected), "");
}

// The stop at 1600 switches the notes off, and the take runs on in silence to 1900. Its last
// events must keep the time of the stop, while the file still lasts to the end of the take.
TEST_F (Recording, StopWhileRecordingKeepsTheNoteOffsAtTheStop)
{
    engine->start();
    recorder.start (120.0);
    playUntil (1600.0);
    engine->stop();
    clock.set (1900.0);
    const auto take = recorder.finish();

    EXPECT_EQ (take.endMs, 1900.0);
    for (int v : { 0, 1 })
    {
        const auto events = eventsOf (take, v, true);
        ASSERT_FALSE (events.empty());
        EXPECT_FALSE (events.back().isNoteOn);
        EXPECT_EQ (events.back().timeMs, 1600.0) << "switched off by the stop, nothing added at the end";
    }

    ASSERT_TRUE (TakeWriter::write (take, file).wasOk());
    const auto start = take.startMs;
    const auto tickOf = [start] (double t)
    { return (juce::int64) std::llround ((t - start) * 1.92); };

    MidiExpectation expected;
    expected.tempos = { { 0, 500000 } };
    // With a first note at 1001, the end is 899 × 1.92 = 1726.08, so tick 1726.
    expected.endTick = tickOf (1900.0);
    expected.tracks = { { "voice 1", MidiExpectation::notesFrom (notesSentTo (synth), tickOf, -1) },
                        { "voice 2", MidiExpectation::notesFrom (notesSentTo ("keys"), tickOf, -1) } };
    EXPECT_EQ (checkWithMido (file, expected), "");
}

// What the voices play, whatever becomes of their devices and their places: a voice
// without a device, one whose device goes away, voices removed and put back while
// notes sound. Each track pairs its note-ons and note-offs, and only the notes still
// sounding at the end are ended there.
TEST_F (Recording, EveryVoiceThatPlaysIsInItsTrackWithOneNoteOffPerNoteOn)
{
    engine->addVoice();
    engine->editVoice (2, [] (Voice& v)
                       { v.midiChannel = 9; v.midiDeviceID = {}; v.isMuted = false; });

    recorder.start (120.0);
    engine->start();
    playUntil (1500.0);
    service.removeOutput ("keys"); // voice 2 plays on without its device
    outputs->refreshDeviceList();
    playUntil (2000.0);

    Voice removed;
    {
        const juce::ScopedLock sl (engine->engineLock);
        // Copied before the removal, since index 0 belongs to the next voice afterwards.
        removed = engine->voices[0];
    }
    engine->removeVoice (0); // the others move up while their notes sound
    playUntil (2500.0);
    engine->insertVoice (0, removed); // and back down, into its own track
    playUntil (3000.0);
    clock.set (3000.5);
    const auto take = recorder.finish();

    EXPECT_EQ (take.droppedEvents, 0);
    std::map<int, std::vector<Take::Event>> tracks;
    for (auto& e : take.events)
        tracks[e.voice].push_back (e);

    ASSERT_EQ (tracks.size(), 3u);
    int endedAtTheEnd = 0;
    for (auto& [voice, events] : tracks)
    {
        SCOPED_TRACE (voice);
        ASSERT_GE (events.size(), 8u);
        for (size_t i = 0; i < events.size(); ++i)
        {
            // A note-off filed under a voice's new place instead of the one its note-on had would
            // break this alternation.
            EXPECT_EQ (events[i].isNoteOn, i % 2 == 0) << "on, off, on, off... at " << i;
            if (i % 2 == 1)
            {
                EXPECT_EQ (events[i].note, events[i - 1].note);
            }
        }
        EXPECT_GT (events.back().timeMs, 2500.0) << "plays to the end";
        // The end at 3000.5 lies between ticks, so this counts only note-offs added by finish: at
        // most one for each of the three tracks.
        for (auto& e : events)
            endedAtTheEnd += (! e.isNoteOn && e.timeMs == take.endMs) ? 1 : 0;
    }
    EXPECT_LE (endedAtTheEnd, 3) << "no note left hanging by a voice that moved";

    const auto unrouted = std::count_if (tracks[2].begin(), tracks[2].end(), [] (const Take::Event& e)
                                         { return e.isNoteOn && e.channel == 9; });
    EXPECT_GE (unrouted, 4) << "the voice without a device";
    // The window closes before the first removal at 2000, so index 1 is still the voice that lost
    // its device.
    const auto unplugged = std::count_if (tracks[1].begin(), tracks[1].end(), [] (const Take::Event& e)
                                          { return e.isNoteOn && e.timeMs > 1500.0 && e.timeMs < 2000.0; });
    EXPECT_GE (unplugged, 2) << "the voice whose device went";
}

// Notes begun before arming send their note-offs after it, and those must not open the take. A
// tempo noted before the first note replaces the starting one instead of adding a change.
TEST_F (Recording, ATakeArmedWhilePlayingBeginsAtTheNextNoteOn)
{
    engine->start();
    playUntil (1130.0); // the first notes sound since 1001
    recorder.noteTempo (90.0); // not recording: nothing happens
    recorder.start (100.0);
    recorder.noteTempo (110.0); // before the first note: the starting tempo
    playUntil (1400.0);
    const auto take = recorder.finish();

    ASSERT_FALSE (take.events.empty());
    EXPECT_TRUE (take.events.front().isNoteOn) << "the note-offs of notes begun before the take are left out";
    EXPECT_EQ (take.startMs, take.events.front().timeMs);
    EXPECT_GT (take.startMs, 1130.0);
    ASSERT_EQ (take.tempoChanges.size(), 1u);
    EXPECT_EQ (take.tempoChanges[0].bpm, 110.0);
    EXPECT_EQ (take.tempoChanges[0].timeMs, take.startMs);

    int balance = 0;
    for (auto& e : take.events)
        balance += e.isNoteOn ? 1 : -1;
    EXPECT_EQ (balance, 0);
}

TEST_F (Recording, AFullRingDropsAndCountsWithoutHoldingUpTheSender)
{
    TakeRecorder small (*engine, 8); // room for 7
    small.setTimeSource (clock.source());
    small.start (120.0, true);
    engine->start();
    runUntil (3000.0); // no drain meanwhile

    const auto sent = notesSentTo (synth).size() + notesSentTo ("keys").size();
    ASSERT_GT (sent, 20u);
    const auto take = small.finish();
    // Nothing is drained, so seven events fit and the rest are counted: 30 sent would mean 23
    // dropped.
    EXPECT_EQ ((size_t) take.droppedEvents, sent - 7);
    // The seven kept, and at most one closing note-off for each of the two voices.
    EXPECT_LE (take.events.size(), 7u + 2u);

    // Finished: the tap is gone, and a new take starts empty.
    runUntil (3500.0);
    EXPECT_FALSE (small.isRecording());
    small.start (120.0);
    // Neither the 500 ms played since finish nor the earlier drops may show up in the new take.
    EXPECT_TRUE (small.current().events.empty());
    EXPECT_EQ (small.finish().droppedEvents, 0);
}

TEST_F (Recording, ATakeWithNoNoteIsEmpty)
{
    recorder.start (120.0);
    clock.advance (500.0);
    const auto take = recorder.finish();
    EXPECT_TRUE (take.events.empty());
    EXPECT_EQ (take.countNotes(), 0);
    EXPECT_TRUE (recorder.finish().tempoChanges.empty()) << "finishing twice hands over nothing";
}

// The real engine thread sends while this thread empties the ring.
TEST (RecordingOnTheEngineThread, KeepsEveryNoteInOrderAtFullLoad)
{
    VirtualMidiService service;
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    TakeRecorder recorder (engine);

    juce::StringArray ids;
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.tempo = 300.0f;
    }
    // Starts at 1 because the engine already has one voice; the loop below indexes all maxVoices
    // of them.
    for (int i = 1; i < SequencerEngine::maxVoices; ++i)
        engine.addVoice();
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (int i = 0; i < SequencerEngine::maxVoices; ++i)
        {
            ids.add (service.addOutput ("out " + juce::String (i)));
            auto& v = engine.voices[(size_t) i];
            v.midiDeviceID = ids[i];
            // 32 steps a bar: at 300 BPM a bar lasts 800 ms and a step 25 ms.
            v.division = 5;
        }
    }
    outputs.refreshDeviceList();

    // Armed before the engine starts, as the comparison below wants every note sent, from the
    // first on.
    recorder.start (300.0);
    engine.start();
    for (int i = 0; i < 100; ++i)
    {
        // The sleep is a minimum, so the hundred rounds last at least 500 ms, about 20 steps a
        // voice.
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        recorder.drain();
    }
    // Stopping first lets the engine send the last note-offs itself. Otherwise finish would add
    // some that the outputs never received, and the lists would differ.
    engine.stop();
    const auto take = recorder.finish();

    EXPECT_EQ (take.droppedEvents, 0);
    size_t sentNotes = 0;
    for (int i = 0; i < SequencerEngine::maxVoices; ++i)
    {
        std::vector<std::pair<bool, int>> sent, kept;
        for (auto& s : service.getSentMessages (ids[i]))
            if (s.message.isNoteOnOrOff())
                sent.emplace_back (s.message.isNoteOn(), s.message.getNoteNumber());
        for (auto& e : take.events)
            if (e.voice == i)
                kept.emplace_back (e.isNoteOn, (int) e.note);

        EXPECT_EQ (kept, sent) << "voice " << i;
        sentNotes += sent.size();
    }
    // Over 320 messages: on average more than ten notes a voice, each with its on and off, so that
    // equal but nearly empty lists do not pass.
    EXPECT_GT (sentNotes, 16u * 2u * 10u);
}
