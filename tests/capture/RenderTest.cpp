#include "support/ManualClock.h"
#include "support/MidoCheck.h"
#include "support/NoteLedger.h"

#include "capture/SetRenderer.h"
#include "capture/StreamedTakeWriter.h"
#include "capture/TakeWriter.h"
#include "engine/SequencerEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::var voiceJson (int channel, int division, const juce::String& device, double humanize, bool muted = false)
{
    auto* v = new juce::DynamicObject();
    v->setProperty ("midiDeviceID", device);
    v->setProperty ("midiChannel", channel);
    v->setProperty ("active", true);
    v->setProperty ("division", division);
    v->setProperty ("sequenceLength", 12);
    v->setProperty ("lock", 0.3);
    v->setProperty ("mutation", 0.7);
    v->setProperty ("gateProbability", 0.6);
    v->setProperty ("humanize", humanize);
    v->setProperty ("isMuted", muted);
    return juce::var (v);
}

juce::var setJson (double tempo, juce::Array<juce::var> voices)
{
    auto* globals = new juce::DynamicObject();
    globals->setProperty ("tempo", tempo);
    auto* root = new juce::DynamicObject();
    root->setProperty ("globalParameters", juce::var (globals));
    root->setProperty ("voices", voices);
    return juce::var (root);
}

struct TempFile
{
    ~TempFile() { file.deleteFile(); }
    juce::File file { juce::File::createTempFile (".mid") };
};

void expectTheEnginesNotesInTheBars (double tempo)
{
    const auto set = setJson (tempo, { voiceJson (1, 3, "synth", 0.7), voiceJson (9, 5, "", 1.0), voiceJson (3, 4, "gone", 0.0, true), voiceJson (16, 2, "synth", 1.0) });
    const int bars = 6;
    const juce::uint32 seed = 77;

    const auto rendered = SetRenderer::render (set, bars, seed);
    ASSERT_TRUE (rendered.complete);

    // The reference: an engine over virtual outputs, one per voice.
    ManualClock clock (0.0);
    VirtualMidiService service;
    service.setTimeSource (clock.source());
    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    engine.setTimerEnabled (false);
    engine.setTimeSource (clock.source());
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.rng.seed (seed);
    }
    engine.fromJSON (set);
    juce::StringArray ids;
    std::vector<juce::int64> stepsInBars;
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            ids.add (service.addOutput ("voice " + juce::String ((int) i)));
            engine.voices[i].midiDeviceID = ids[(int) i];
            stepsInBars.push_back (bars * (1 << engine.voices[i].division)); // 2^division steps a bar
        }
    }
    outputs.refreshDeviceList();

    // Per voice, how many of its note-ons came from steps of the bars.
    std::vector<size_t> kept (stepsInBars.size(), 0);
    const auto countKept = [&]
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < kept.size(); ++i)
            if (engine.lastStepIndex[i] < stepsInBars[i])
                kept[i] = NoteLedger::noteOns (service, ids[(int) i]).size();
    };
    const auto allPastTheBars = [&]
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < kept.size(); ++i)
            if (engine.lastStepIndex[i] < stepsInBars[i])
                return false;
        return true;
    };

    engine.start();
    engine.hiResTimerCallback();
    countKept();
    while (! allPastTheBars())
    {
        clock.set (juce::jmax (engine.nextDueMs.load(), clock.now()));
        engine.hiResTimerCallback();
        countKept();
    }
    engine.stop();

    const auto tickOf = [tempo] (double t)
    { return (juce::int64) std::llround (t * tempo * 960.0 / 60000.0); };
    MidiExpectation expected;
    expected.tempos = { { 0, (int) std::lround (60.0e6 / tempo) } };
    const juce::int64 barsEndTick = bars * 4 * 960;
    expected.endTick = barsEndTick;

    int referenceNotes = 0;
    for (int i = 0; i < ids.size(); ++i)
    {
        auto notes = MidiExpectation::notesFrom (service.getSentMessages (ids[i]), tickOf, -1);
        notes.resize (juce::jmin (notes.size(), kept[(size_t) i]));
        for (auto& n : notes)
        {
            if (n.on < barsEndTick)
                n.off = juce::jmin (n.off, barsEndTick);
            expected.endTick = juce::jmax (expected.endTick, n.off);
        }
        referenceNotes += (int) notes.size();
        if (! notes.empty())
            expected.tracks.push_back ({ "voice " + juce::String (i + 1), notes });
    }

    ASSERT_EQ (expected.tracks.size(), 3u) << "the muted voice plays nothing";
    EXPECT_EQ (rendered.take.countNotes(), referenceNotes);
    EXPECT_EQ (expected.tracks[1].name, "voice 2") << "the voice without a device is rendered";

    TempFile out;
    ASSERT_TRUE (TakeWriter::write (rendered.take, out.file).wasOk());
    EXPECT_EQ (checkWithMido (out.file, expected), "");
}
} // namespace

// The render against the engine itself, played on virtual outputs and woken at each
// moment it says something is due: the same notes at the same ticks, humanize,
// mutation and gates included, for a voice with no device too. Of each voice the
// notes of its steps in the bars are kept, and none of a step after them, wherever
// humanize puts it; a note still sounding at the end of the bars ends there.
TEST (Render, HoldsWhatTheEnginePlaysInTheBarsWhenWokenAtEachDueMoment)
{
    // At 290 BPM a 1/32 step is shorter than humanize's widest deviation: a step of
    // the last bar can fall after the end.
    for (const auto tempo : { 137.0, 290.0 })
    {
        SCOPED_TRACE (tempo);
        expectTheEnginesNotesInTheBars (tempo);
    }
}

// Sixteen held voices (every step plays its pattern's note) at full humanize: the
// steps a voice's grid has in the bars, each once, whichever way humanize moves the
// first step after them or the last one in them.
TEST (Render, AHumanizedSetHasExactlyTheStepsOfTheBars)
{
    struct Case
    {
        double tempo;
        int division, bars;
    };
    for (auto c : { Case { 120.0, 5, 3 }, Case { 300.0, 4, 5 }, Case { 61.0, 2, 2 } })
    {
        SCOPED_TRACE (juce::String (c.tempo) + " BPM, division " + juce::String (c.division));
        juce::Array<juce::var> voices;
        juce::Array<juce::var> gates, sequence;
        for (int s = 0; s < 32; ++s)
        {
            gates.add (true);
            sequence.add (40 + s);
        }
        for (int i = 0; i < 16; ++i)
        {
            auto v = voiceJson (i + 1, c.division, "", 1.0);
            v.getDynamicObject()->setProperty ("lock", 1.0);
            v.getDynamicObject()->setProperty ("mutation", 0.0);
            v.getDynamicObject()->setProperty ("gateProbability", 1.0);
            v.getDynamicObject()->setProperty ("sequenceLength", 32);
            v.getDynamicObject()->setProperty ("gatePattern", gates);
            v.getDynamicObject()->setProperty ("sequence", sequence);
            voices.add (v);
        }

        const auto rendered = SetRenderer::render (setJson (c.tempo, voices), c.bars, 5u);
        ASSERT_TRUE (rendered.complete);

        const auto steps = c.bars * (1 << c.division);
        for (int i = 0; i < 16; ++i)
        {
            std::vector<int> pitches;
            int open = 0;
            for (auto& e : rendered.take.events)
            {
                if (e.voice != i)
                    continue;
                open += e.isNoteOn ? 1 : -1;
                EXPECT_TRUE (open == 0 || open == 1) << "voice " << i;
                if (e.isNoteOn)
                    pitches.push_back (e.note);
            }
            EXPECT_EQ (open, 0);

            // Step k after the start plays the pattern's step k + 1.
            std::vector<int> expected;
            for (int k = 0; k < steps; ++k)
                expected.push_back (40 + (k + 1) % 32);
            EXPECT_EQ (pitches, expected) << "voice " << i;
        }
    }
}

// The streamed file is, byte for byte, the file of the same render collected into a
// take; when it cannot be written, nothing is, and no temporary file is left.
TEST (Render, TheStreamedFileIsTheCollectedTakesFile)
{
    const auto folder = juce::File::createTempFile ("pelmora-stream");
    ASSERT_TRUE (folder.createDirectory());

    for (const auto tempo : { 137.0, 290.0 })
    {
        SCOPED_TRACE (tempo);
        const auto set = setJson (tempo, { voiceJson (1, 3, "synth", 0.7), voiceJson (9, 5, "", 1.0), voiceJson (3, 4, "gone", 0.0, true), voiceJson (16, 0, "", 0.0) });

        auto collected = SetRenderer::render (set, 7, 99u);
        collected.take.title = "a set";
        const auto whole = folder.getChildFile ("whole.mid");
        ASSERT_TRUE (TakeWriter::write (collected.take, whole).wasOk());

        const auto streamed = folder.getChildFile ("streamed.mid");
        StreamedTakeWriter writer (streamed);
        const auto summary = SetRenderer::render (set, 7, 99u, writer);
        EXPECT_EQ (summary.notes, collected.take.countNotes());
        ASSERT_TRUE (writer.finish ("a set", summary.endMs).wasOk());

        juce::MemoryBlock a, b;
        ASSERT_TRUE (whole.loadFileAsData (a) && streamed.loadFileAsData (b));
        EXPECT_GT (a.getSize(), 100u);
        EXPECT_TRUE (a == b) << a.getSize() << " and " << b.getSize() << " bytes";
    }

    {
        StreamedTakeWriter writer (folder.getChildFile ("missing/out.mid"));
        const auto summary = SetRenderer::render (setJson (120.0, { voiceJson (1, 3, "", 0.0) }), 2, 1u, writer);
        EXPECT_GT (summary.notes, 0);
        EXPECT_TRUE (writer.finish ({}, summary.endMs).failed());
    }

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "whole.mid and streamed.mid";
    folder.deleteRecursively();
}

TEST (Render, OnlyAnObjectWithAVoiceListIsASet)
{
    EXPECT_TRUE (SetRenderer::isPlayableSet (setJson (120.0, {})));
    EXPECT_FALSE (SetRenderer::isPlayableSet ({}));
    EXPECT_FALSE (SetRenderer::isPlayableSet (juce::JSON::parse ("[1, 2]")));
    EXPECT_FALSE (SetRenderer::isPlayableSet (juce::JSON::parse ("{\"voices\": {}}")));
}

// The writer on a take made by hand: tempo changes (two at one moment), notes of a
// voice that is not known, a tempo beyond what the file's field holds.
TEST (TakeWriterTest, PlacesEveryEventOnTheTempoMap)
{
    Take take;
    take.title = "by hand";
    take.startMs = 1000.0;
    take.endMs = 4000.0;
    take.tempoChanges = { { 1000.0, 120.0 }, { 2000.0, 60.0 }, { 3000.0, 1.0 } };

    const auto add = [&take] (double t, int voice, int note, bool on)
    {
        Take::Event e;
        e.timeMs = t;
        e.voice = (juce::uint16) voice;
        e.channel = 2;
        e.note = (juce::uint8) note;
        e.velocity = on ? 90 : 0;
        e.isNoteOn = on;
        take.events.push_back (e);
    };
    add (1000.0, 3, 60, true);
    add (1500.0, 3, 60, false);
    add (1500.0, 3, 60, true); // the same key again at the same moment: off first
    add (2500.0, Take::unknownVoice, 70, true);
    add (2500.0, 3, 60, false);
    add (3500.0, Take::unknownVoice, 70, false);

    struct Case
    {
        double ms;
        juce::int64 tick;
    };
    for (auto c : { Case { 0.0, 0 }, Case { 1000.0, 0 }, Case { 1500.0, 960 }, Case { 2000.0, 1920 }, Case { 2500.0, 2400 }, Case { 3000.0, 2880 }, Case { 3600.0, 2880 + 10 } })
        EXPECT_EQ (TakeWriter::tickAt (take, c.ms), c.tick) << c.ms;

    TempFile out;
    ASSERT_TRUE (TakeWriter::write (take, out.file).wasOk());

    MidiExpectation expected;
    expected.title = "by hand";
    expected.tempos = { { 0, 500000 }, { 1920, 1000000 }, { 2880, 0xffffff } };
    expected.endTick = 2880 + 16;
    expected.tracks = { { "voice 4", { { 0, 960, 2, 60, 90 }, { 960, 2400, 2, 60, 90 } } },
                        { "unassigned", { { 2400, 2888, 2, 70, 90 } } } };
    EXPECT_EQ (checkWithMido (out.file, expected), "");
}

TEST (TakeWriterTest, ReplacesATargetWholeOrLeavesItAsItWas)
{
    Take take;
    take.tempoChanges = { { 0.0, 120.0 } };

    const auto folder = juce::File::createTempFile ("pelmora-writer");
    ASSERT_TRUE (folder.createDirectory());

    const auto target = folder.getChildFile ("take.mid");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_TRUE (TakeWriter::write (take, target).wasOk());
    EXPECT_TRUE (target.loadFileAsString().startsWith ("MThd"));

    EXPECT_TRUE (TakeWriter::write (take, folder.getChildFile ("missing/take.mid")).failed());
    EXPECT_TRUE (TakeWriter::write (take, folder).failed());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no temporary file left";

    folder.deleteRecursively();
}
