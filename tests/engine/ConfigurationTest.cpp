// The configuration document: writing the whole set, reading it back with its
// clamps and defaults, and surviving whatever a file may hold.

#include "support/ManualClock.h"
#include "support/NoteLedger.h"

#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    struct Rig
    {
        ManualClock clock;
        VirtualMidiService service;
        juce::String outputID = service.addOutput ("Config Synth");
        MIDIOutputManager outputs { service };
        SequencerEngine engine { outputs };

        Rig()
        {
            service.setTimeSource (clock.source());
            engine.setTimeSource (clock.source());
            engine.setTimerEnabled (false); // the test is the timer thread
        }

        std::vector<Voice> voices()
        {
            const juce::ScopedLock sl (engine.engineLock);
            return engine.voices;
        }

        float tempo()
        {
            const juce::ScopedLock sl (engine.engineLock);
            return engine.tempo;
        }

        /** Routes every voice to the synth and plays the set for ms virtual milliseconds, then stops. */
        void playFor (int ms)
        {
            {
                const juce::ScopedLock sl (engine.engineLock);
                for (auto& v : engine.voices)
                    v.midiDeviceID = outputID;
            }

            engine.start();

            for (int i = 0; i < ms; ++i)
            {
                clock.advance (1.0);
                engine.hiResTimerCallback();
            }

            engine.stop();
        }
    };

    juce::var parse (const char* text)
    {
        auto value = juce::JSON::parse (juce::String (text));
        EXPECT_FALSE (value.isVoid()) << text;
        return value;
    }

    /** A document with one voice object given as JSON text. */
    Voice loadOneVoice (const juce::String& voiceText)
    {
        Rig rig;
        rig.engine.fromJSON (juce::JSON::parse ("{\"voices\":[" + voiceText + "]}"));
        auto voices = rig.voices();
        EXPECT_EQ (voices.size(), 1u);
        return voices.empty() ? Voice() : voices[0];
    }

    void expectSameVoice (const Voice& a, const Voice& b)
    {
        EXPECT_EQ (a.midiDeviceID, b.midiDeviceID);
        EXPECT_EQ (a.midiDeviceName, b.midiDeviceName);
        EXPECT_EQ (a.midiChannel, b.midiChannel);
        EXPECT_EQ (a.active, b.active);
        EXPECT_EQ (a.lockToGlobalTempo, b.lockToGlobalTempo);
        EXPECT_EQ (a.division, b.division);
        EXPECT_EQ (a.sequenceLength, b.sequenceLength);
        EXPECT_EQ (a.scale, b.scale);
        EXPECT_EQ (a.rootNote, b.rootNote);
        EXPECT_EQ (a.octaveMin, b.octaveMin);
        EXPECT_EQ (a.octaveMax, b.octaveMax);
        EXPECT_EQ (a.lock, b.lock);
        EXPECT_EQ (a.mutation, b.mutation);
        EXPECT_EQ (a.gateProbability, b.gateProbability);
        EXPECT_EQ (a.velocity, b.velocity);
        EXPECT_EQ (a.humanize, b.humanize);
        EXPECT_EQ (a.isMuted, b.isMuted);
        EXPECT_EQ (a.isSolo, b.isSolo);
        EXPECT_EQ (a.sequence, b.sequence);
        EXPECT_EQ (a.gatePattern, b.gatePattern);
    }

    /** Every invariant a loaded set must keep, whatever the document held. */
    void expectSaneSet (SequencerEngine& engine)
    {
        const juce::ScopedLock sl (engine.engineLock);
        const auto n = engine.voices.size();
        ASSERT_GE (n, 1u);
        ASSERT_LE (n, 16u);
        for (auto size : { engine.voiceStartMs.size(), engine.lastStepIndex.size(), engine.stepDurationMs.size(),
                            engine.humanizeOffsetMs.size(), engine.midiClock.nextPulse.size(), engine.midiClock.pulsesPerStep.size() })
            ASSERT_EQ (size, n);

        EXPECT_TRUE (std::isfinite (engine.tempo) && engine.tempo > 0.0f) << engine.tempo;
        EXPECT_GE (engine.syncOffsetMs.load(), -50.0f);
        EXPECT_LE (engine.syncOffsetMs.load(), 50.0f);

        for (auto& v : engine.voices)
        {
            ASSERT_EQ (v.sequence.size(), 32u);
            ASSERT_EQ (v.gatePattern.size(), 32u);
            for (auto note : v.sequence)
                ASSERT_TRUE (note >= 0 && note <= 127) << note;
            EXPECT_TRUE (v.midiChannel >= 1 && v.midiChannel <= 16);
            EXPECT_TRUE (v.division >= 0 && v.division <= 5);
            EXPECT_TRUE (v.sequenceLength >= 1 && v.sequenceLength <= 32);
            EXPECT_TRUE (v.scale >= 0 && v.scale <= 15);
            EXPECT_TRUE (v.rootNote >= 0 && v.rootNote <= 11);
            EXPECT_TRUE (v.octaveMin >= 0 && v.octaveMin <= v.octaveMax && v.octaveMax <= 8);
            for (auto f : { v.lock, v.mutation, v.gateProbability, v.humanize })
                EXPECT_TRUE (f >= 0.0f && f <= 1.0f) << f;
            EXPECT_TRUE (v.velocity >= 1 && v.velocity <= 127);
            EXPECT_EQ (v.playingNote, -1);
        }
    }
}

//==============================================================================
TEST (Configuration, WritesEveryKeyInOrder)
{
    Rig rig;
    rig.engine.setSyncOffsetMs (-12.5f);
    const auto document = rig.engine.toJSON();

    auto* root = document.getDynamicObject();
    ASSERT_NE (root, nullptr);
    const auto& top = root->getProperties();
    ASSERT_EQ (top.size(), 3);
    EXPECT_EQ (top.getName (0).toString(), "version");
    EXPECT_EQ (top.getName (1).toString(), "globalParameters");
    EXPECT_EQ (top.getName (2).toString(), "voices");
    EXPECT_EQ (document["version"].toString(), "1.1");
    EXPECT_TRUE (document["globalParameters"]["tempo"].isDouble());
    EXPECT_EQ ((double) document["globalParameters"]["tempo"], 120.0);
    EXPECT_EQ ((double) document["globalParameters"]["syncOffsetMs"], -12.5);

    const char* keys[] = { "midiDeviceID", "midiDeviceName", "midiChannel", "active", "lockToGlobalTempo",
                           "division", "sequenceLength", "scale", "rootNote", "octaveMin", "octaveMax",
                           "lock", "mutation", "gateProbability", "velocity", "humanize", "isMuted",
                           "isSolo", "sequence", "gatePattern" };
    const auto& voice = document["voices"][0].getDynamicObject()->getProperties();
    ASSERT_EQ (voice.size(), 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (voice.getName (i).toString(), keys[i]);

    EXPECT_TRUE (voice["midiChannel"].isInt());
    EXPECT_TRUE (voice["active"].isBool());
    EXPECT_TRUE (voice["lock"].isDouble());
    EXPECT_EQ (voice["sequence"].size(), 32);
    EXPECT_TRUE (voice["gatePattern"][0].isBool());

    // One line of JSON text, as the save command writes it.
    EXPECT_FALSE (juce::JSON::toString (document, true).containsChar ('\n'));
}

TEST (Configuration, SixteenVariedVoicesComeBackExactly)
{
    Rig saved;
    juce::Random random (4242);
    saved.engine.setSyncOffsetMs (-0.3f);
    for (int i = 1; i < 16; ++i)
        saved.engine.addVoice();

    for (int i = 0; i < 16; ++i)
    {
        const juce::ScopedLock sl (saved.engine.engineLock);
        saved.engine.tempo = 133.37f;
        auto& v = saved.engine.voices[(size_t) i];
        v.midiDeviceID = "dev-" + juce::String (i) + " \"quoted\" " + juce::String::fromUTF8 ("\xc3\xa9");
        v.midiDeviceName = "Synth " + juce::String (i);
        v.midiChannel = 1 + i;
        v.active = random.nextBool();
        v.lockToGlobalTempo = random.nextBool();
        v.division = random.nextInt (6);
        v.sequenceLength = 1 + random.nextInt (32);
        v.scale = random.nextInt (16);
        v.rootNote = random.nextInt (12);
        v.octaveMin = random.nextInt (5);
        v.octaveMax = v.octaveMin + random.nextInt (4);
        v.lock = random.nextFloat();
        v.mutation = i == 3 ? 1.0e-7f : random.nextFloat();
        v.gateProbability = random.nextFloat();
        v.velocity = 1 + random.nextInt (127);
        v.humanize = i == 5 ? 0.1f : random.nextFloat();
        v.isMuted = random.nextBool();
        v.isSolo = random.nextBool();
        for (int s = 0; s < 32; ++s)
        {
            v.sequence[(size_t) s] = random.nextInt (128);
            v.gatePattern[(size_t) s] = random.nextBool();
        }
    }

    const auto document = saved.engine.toJSON();
    const auto text = juce::JSON::toString (document, true);

    for (auto* source : { "value", "text" })
    {
        SCOPED_TRACE (source);
        Rig loaded;
        loaded.engine.fromJSON (juce::String (source) == "value" ? document : juce::JSON::parse (text));

        EXPECT_EQ (loaded.tempo(), 133.37f);
        EXPECT_EQ (loaded.engine.syncOffsetMs.load(), -0.3f);

        const auto a = saved.voices();
        const auto b = loaded.voices();
        ASSERT_EQ (b.size(), 16u);
        for (size_t i = 0; i < 16; ++i)
        {
            SCOPED_TRACE (i);
            expectSameVoice (a[i], b[i]);
        }
    }
}

TEST (Configuration, TopLevelDocumentsChangeWhatTheyHold)
{
    {
        Rig rig;
        const auto before = rig.voices();
        for (auto* text : { "{}", "[]", "12", "\"text\"", "null", "{\"voices\":{}}", "{\"voices\":7}" })
        {
            rig.engine.fromJSON (juce::JSON::parse (text));
            EXPECT_EQ (rig.tempo(), 120.0f) << text;
            ASSERT_EQ (rig.voices().size(), 1u) << text;
            expectSameVoice (rig.voices()[0], before[0]);
        }
    }
    {
        Rig rig;
        rig.engine.addVoice();
        const auto before = rig.voices();
        rig.engine.fromJSON (parse ("{\"globalParameters\":{\"tempo\":90}}"));
        EXPECT_EQ (rig.tempo(), 90.0f);
        ASSERT_EQ (rig.voices().size(), 2u);
        expectSameVoice (rig.voices()[1], before[1]);

        rig.engine.fromJSON (parse ("{\"globalParameters\":5,\"voices\":\"none\"}"));
        EXPECT_EQ (rig.tempo(), 90.0f);
        EXPECT_EQ (rig.voices().size(), 2u);
    }
    {
        // An empty list: one default voice with a freshly drawn pattern.
        Rig rig;
        {
            const juce::ScopedLock sl (rig.engine.engineLock);
            rig.engine.rng.seed (99);
        }
        rig.engine.fromJSON (parse ("{\"voices\":[]}"));
        const auto voices = rig.voices();
        ASSERT_EQ (voices.size(), 1u);

        Voice expected;
        SequencerGenerator reference (99);
        expected.initializeRandomSequence (reference);
        expectSameVoice (voices[0], expected);
        EXPECT_TRUE (voices[0].active);
    }
    {
        // The version is never read; 20 voices load as the first 16.
        juce::String list;
        for (int i = 0; i < 20; ++i)
            list << (i > 0 ? "," : "") << "{\"midiChannel\":" << (i % 16 + 1) << ",\"velocity\":" << (i + 1) << "}";

        for (auto* version : { "\"1.1\"", "\"9.0\"", "3", "null" })
        {
            Rig rig;
            rig.engine.fromJSON (juce::JSON::parse ("{\"version\":" + juce::String (version) + ",\"voices\":[" + list + "]}"));
            const auto voices = rig.voices();
            ASSERT_EQ (voices.size(), 16u) << version;
            EXPECT_EQ (voices[15].velocity, 16);
        }
        Rig rig;
        rig.engine.fromJSON (juce::JSON::parse ("{\"voices\":[" + list + "]}"));
        EXPECT_EQ (rig.voices().size(), 16u);
    }
}

TEST (Configuration, AnEmptyVoiceObjectLoadsTheDefaultsButInactiveOnChannelOne)
{
    const auto v = loadOneVoice ("{}");
    Voice expected;
    expected.active = false;
    expectSameVoice (v, expected);

    // Elements that are not objects are default voices, active ones.
    Rig rig;
    rig.engine.fromJSON (parse ("{\"voices\":[3, null, \"x\", [1,2]]}"));
    const auto voices = rig.voices();
    ASSERT_EQ (voices.size(), 4u);
    for (auto& d : voices)
        expectSameVoice (d, Voice());
}

TEST (Configuration, VoiceFieldsAreClampedConvertedAndSwapped)
{
    struct Case
    {
        const char* json;
        std::function<bool (const Voice&)> holds;
    };

    const Case cases[] {
        { "{\"midiChannel\":0}", [] (const Voice& v) { return v.midiChannel == 1; } },
        { "{\"midiChannel\":17}", [] (const Voice& v) { return v.midiChannel == 16; } },
        { "{\"midiChannel\":5.9}", [] (const Voice& v) { return v.midiChannel == 5; } },
        { "{\"division\":9}", [] (const Voice& v) { return v.division == 5; } },
        { "{\"division\":-2}", [] (const Voice& v) { return v.division == 0; } },
        { "{\"sequenceLength\":0}", [] (const Voice& v) { return v.sequenceLength == 1; } },
        { "{\"sequenceLength\":40}", [] (const Voice& v) { return v.sequenceLength == 32; } },
        { "{\"velocity\":0}", [] (const Voice& v) { return v.velocity == 1; } },
        { "{\"velocity\":null}", [] (const Voice& v) { return v.velocity == 1; } },
        { "{\"lock\":1.5}", [] (const Voice& v) { return v.lock == 1.0f; } },
        { "{\"lock\":-0.2}", [] (const Voice& v) { return v.lock == 0.0f; } },
        { "{\"lock\":null}", [] (const Voice& v) { return v.lock == 0.0f; } },
        { "{\"humanize\":\"0.25\"}", [] (const Voice& v) { return v.humanize == 0.25f; } },
        { "{\"octaveMin\":6,\"octaveMax\":2}", [] (const Voice& v) { return v.octaveMin == 2 && v.octaveMax == 6; } },
        { "{\"octaveMin\":12}", [] (const Voice& v) { return v.octaveMin == 5 && v.octaveMax == 8; } },
        { "{\"active\":1,\"isMuted\":0,\"isSolo\":true}", [] (const Voice& v) { return v.active && ! v.isMuted && v.isSolo; } },
        { "{\"lockToGlobalTempo\":false}", [] (const Voice& v) { return ! v.lockToGlobalTempo; } },
        { "{\"midiDeviceID\":42,\"midiDeviceName\":\"A\"}", [] (const Voice& v) { return v.midiDeviceID == "42" && v.midiDeviceName == "A"; } },
        { "{\"sequence\":[61,200,-5]}", [] (const Voice& v)
          {
              return v.sequence[0] == 61 && v.sequence[1] == 127 && v.sequence[2] == 0
                  && std::all_of (v.sequence.begin() + 3, v.sequence.end(), [] (int n) { return n == 60; });
          } },
        { "{\"sequence\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40]}",
          [] (const Voice& v) { return v.sequence.size() == 32 && v.sequence[0] == 1 && v.sequence[31] == 32; } },
        { "{\"sequence\":\"60 62\"}", [] (const Voice& v) { return std::all_of (v.sequence.begin(), v.sequence.end(), [] (int n) { return n == 60; }); } },
        { "{\"gatePattern\":[false]}", [] (const Voice& v)
          {
              return ! v.gatePattern[0] && std::all_of (v.gatePattern.begin() + 1, v.gatePattern.end(), [] (bool g) { return g; });
          } },
        { "{\"gatePattern\":[0, 2, null]}", [] (const Voice& v) { return ! v.gatePattern[0] && v.gatePattern[1] && ! v.gatePattern[2] && v.gatePattern[3]; } },
        // Numbers far outside the 32-bit range are clamped, not converted.
        { "{\"midiChannel\":1e300,\"velocity\":-1e300,\"division\":3e9,\"scale\":-3e9}", [] (const Voice& v)
          { return v.midiChannel == 16 && v.velocity == 1 && v.division == 5 && v.scale == 0; } },
        { "{\"sequence\":[1e40,-1e40,5e9,1e20]}", [] (const Voice& v)
          { return v.sequence[0] == 127 && v.sequence[1] == 0 && v.sequence[2] == 127 && v.sequence[3] == 127; } },
        { "{\"sequenceLength\":9223372036854775807,\"rootNote\":-9223372036854775807}", [] (const Voice& v)
          { return v.sequenceLength == 32 && v.rootNote == 0; } },
    };

    for (auto& c : cases)
    {
        const auto v = loadOneVoice (c.json);
        EXPECT_TRUE (c.holds (v)) << c.json;
        EXPECT_EQ (v.sequence.size(), 32u) << c.json;
        EXPECT_EQ (v.gatePattern.size(), 32u) << c.json;
    }
}

TEST (Configuration, GlobalValuesKeepWhatTheEngineHadWhenTheyCannotBeUsed)
{
    struct Case
    {
        const char* globals;
        float tempo;
        float offset;
    };

    // The engine starts each case at 120 BPM and an offset of 7 ms.
    const Case cases[] {
        { "{\"tempo\":500}", 500.0f, 7.0f },
        { "{\"tempo\":12.5}", 12.5f, 7.0f },
        { "{\"syncOffsetMs\":-80}", 120.0f, -50.0f },
        { "{\"syncOffsetMs\":1e300}", 120.0f, 50.0f },
        { "{\"tempo\":0}", 120.0f, 7.0f },
        { "{\"tempo\":-60}", 120.0f, 7.0f },
        { "{\"tempo\":null}", 120.0f, 7.0f },
        { "{\"tempo\":\"fast\"}", 120.0f, 7.0f },
        { "{\"tempo\":1e300}", 120.0f, 7.0f },
        { "{\"tempo\":1e-300}", 120.0f, 7.0f },
        { "{\"tempo\":[90]}", 120.0f, 7.0f },
        { "{\"syncOffsetMs\":null}", 120.0f, 0.0f },
    };

    for (auto& c : cases)
    {
        Rig rig;
        rig.engine.setSyncOffsetMs (7.0f);
        rig.engine.fromJSON (juce::JSON::parse ("{\"globalParameters\":" + juce::String (c.globals) + "}"));
        EXPECT_EQ (rig.tempo(), c.tempo) << c.globals;
        EXPECT_EQ (rig.engine.syncOffsetMs.load(), c.offset) << c.globals;
    }

    // Values no JSON text can hold but a document built in memory can.
    Rig rig;
    rig.engine.setSyncOffsetMs (7.0f);
    auto* globals = new juce::DynamicObject();
    globals->setProperty ("tempo", std::numeric_limits<double>::quiet_NaN());
    globals->setProperty ("syncOffsetMs", std::numeric_limits<double>::quiet_NaN());
    auto* root = new juce::DynamicObject();
    root->setProperty ("globalParameters", juce::var (globals));
    rig.engine.fromJSON (juce::var (root));
    EXPECT_EQ (rig.tempo(), 120.0f);
    EXPECT_EQ (rig.engine.syncOffsetMs.load(), 7.0f);
}

TEST (Configuration, ALoadedTempoOfZeroOrBelowNeitherHangsNorFloods)
{
    for (auto* tempo : { "0", "-120", "null" })
    {
        SCOPED_TRACE (tempo);
        Rig rig;
        rig.engine.fromJSON (juce::JSON::parse ("{\"globalParameters\":{\"tempo\":" + juce::String (tempo) + "}}"));
        rig.playFor (1000);

        // 1/8 at the 120 BPM the engine kept: a step every 250 ms.
        // 1000 callbacks: steps at 1, 250, 500, 750 and 1000 ms.
        const auto ons = NoteLedger::noteOns (rig.service, rig.outputID);
        EXPECT_EQ (ons.size(), 5u);
        EXPECT_TRUE (NoteLedger::hangingNotes (rig.service, { rig.outputID }).empty());
    }
}

//==============================================================================
namespace
{
    /** Builds random, often malformed, documents from one seeded generator. */
    struct DocumentFuzzer
    {
        juce::Random random;

        explicit DocumentFuzzer (juce::int64 seed) : random (seed) {}

        juce::var number()
        {
            switch (random.nextInt (10))
            {
                case 0: return random.nextInt ({ -5, 200 });
                case 1: return random.nextDouble() * 4.0 - 1.5;
                case 2: return std::numeric_limits<double>::max() * (random.nextBool() ? 1 : -1);
                case 3: return std::numeric_limits<double>::infinity() * (random.nextBool() ? 1 : -1);
                case 4: return std::numeric_limits<double>::quiet_NaN();
                case 5: return (juce::int64) random.nextInt64();
                case 6: return std::ldexp (random.nextDouble(), random.nextInt ({ -1100, 1100 }));
                case 7: return -0.0;
                case 8: return std::numeric_limits<double>::denorm_min();
                default: return random.nextInt();
            }
        }

        juce::var nested (int depth)
        {
            juce::var inner = random.nextBool() ? juce::var (1) : juce::var();
            for (int i = 0; i < depth; ++i)
            {
                if (random.nextBool())
                {
                    juce::Array<juce::var> a;
                    a.add (inner);
                    inner = a;
                }
                else
                {
                    auto* o = new juce::DynamicObject();
                    o->setProperty ("sequence", inner);
                    inner = juce::var (o);
                }
            }
            return inner;
        }

        juce::var anything (int depth = 0)
        {
            switch (random.nextInt (depth > 2 ? 8 : 11))
            {
                case 0: return {};
                case 1: return random.nextBool();
                case 2: return juce::String ("text");
                case 3: return juce::String::repeatedString ("long", random.nextInt (20) == 0 ? 5000 : 20);
                case 4: return juce::String (random.nextInt (300)) + (random.nextBool() ? ".9" : "e9");
                case 5: return juce::var::undefined();
                case 6:
                case 7: return number();
                case 8: return nested (random.nextInt (200));
                case 9:
                {
                    juce::Array<juce::var> a;
                    for (int i = random.nextInt (20); --i >= 0;)
                        a.add (anything (depth + 1));
                    return a;
                }
                default: return voice (depth + 1);
            }
        }

        juce::var voice (int depth = 0)
        {
            static const char* keys[] = { "midiDeviceID", "midiDeviceName", "midiChannel", "active", "lockToGlobalTempo",
                                          "division", "sequenceLength", "scale", "rootNote", "octaveMin", "octaveMax",
                                          "lock", "mutation", "gateProbability", "velocity", "humanize", "isMuted",
                                          "isSolo", "sequence", "gatePattern", "other" };
            auto* o = new juce::DynamicObject();
            for (auto* key : keys)
                if (random.nextInt (3) != 0)
                    o->setProperty (key, anything (depth + 1));
            return juce::var (o);
        }

        juce::var document()
        {
            juce::var result (new juce::DynamicObject());
            auto* root = result.getDynamicObject();

            if (random.nextInt (4) != 0)
            {
                juce::var globals (new juce::DynamicObject());
                if (random.nextBool())
                    globals.getDynamicObject()->setProperty ("tempo", random.nextBool() ? number() : anything());
                if (random.nextBool())
                    globals.getDynamicObject()->setProperty ("syncOffsetMs", random.nextBool() ? number() : anything());
                root->setProperty ("globalParameters", random.nextInt (5) != 0 ? globals : anything());
            }

            if (random.nextInt (6) != 0)
            {
                juce::Array<juce::var> list;
                if (random.nextInt (200) == 0)
                {
                    for (int i = 0; i < 10000; ++i) // a huge list of small voices
                    {
                        auto* v = new juce::DynamicObject();
                        v->setProperty ("midiChannel", i);
                        v->setProperty ("velocity", number());
                        list.add (juce::var (v));
                    }
                }
                else
                {
                    for (int i = random.nextInt (24); --i >= 0;)
                        list.add (random.nextInt (6) != 0 ? voice() : anything());
                }
                root->setProperty ("voices", random.nextInt (8) != 0 ? juce::var (list) : anything());
            }

            return random.nextInt (20) == 0 ? anything() : result;
        }
    };
}

TEST (Configuration, ThousandsOfMalformedDocumentsLeaveASaneSet)
{
    Rig rig;
    DocumentFuzzer fuzzer (8086);

    for (int i = 0; i < 2000; ++i)
    {
        const auto document = fuzzer.document();

        // Mostly as built, every fourth through the text the save command would write.
        if (i % 4 != 1)
            rig.engine.fromJSON (document);
        else
            rig.engine.fromJSON (juce::JSON::parse (juce::JSON::toString (document, true)));

        expectSaneSet (rig.engine);
        if (testing::Test::HasFatalFailure())
            FAIL() << "document " << i << ": " << juce::JSON::toString (document, true).substring (0, 400);

        // Now and then play the set for a moment: no crash, no hanging note.
        if (i % 100 == 0)
        {
            rig.playFor (300);
            ASSERT_TRUE (NoteLedger::hangingNotes (rig.service, { rig.outputID }).empty()) << i;
        }
    }
}

TEST (Configuration, ADeviceThatIsANumberBeyondRangeReadsAsNoDevice)
{
    // Only a document built in memory can hold these; the text reader makes none.
    for (const auto bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        auto* voice = new juce::DynamicObject();
        voice->setProperty ("midiDeviceID", bad);
        voice->setProperty ("midiDeviceName", -bad);
        juce::Array<juce::var> voices { juce::var (voice) };
        auto* root = new juce::DynamicObject();
        root->setProperty ("voices", voices);

        Rig rig;
        rig.engine.fromJSON (juce::var (root));
        EXPECT_TRUE (rig.voices()[0].midiDeviceID.isEmpty());
        EXPECT_TRUE (rig.voices()[0].midiDeviceName.isEmpty());
    }

    EXPECT_EQ (loadOneVoice ("{\"midiDeviceID\":12}").midiDeviceID, "12") << "a finite number still reads as its text";
}
