// The plugin's voice parameters as a host sees them: the built VST3 and LV2 bundles,
// loaded by the project's small host, with parameters set from the host's side and
// states restored. A host change is applied at block rate: from the next block on.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltPlugin.h"

#include <map>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double stepSamples = 12000.0; // a 1/8 step at 120 BPM

const char* const fieldNames[] = { "mute", "solo", "lock", "mutation", "gate", "velocity", "humanize" };

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::String error;
    return builtplugin::load (juce::File (PELMORA_PLUGIN_DIR), formatName, sampleRate, blockSize, error);
}

struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

struct NoteOn
{
    juce::int64 sample;
    int channel, velocity;
};

/** One plugin instance playing at 120 BPM from sample 0, block after block. */
class PluginFixture : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&playHead);
        plugin->setPlayConfigDetails (0, 0, sampleRate, blockSize);
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    juce::AudioProcessorParameter* parameter (const juce::String& name) const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return p;
        ADD_FAILURE() << "no parameter \"" << name << "\"";
        return nullptr;
    }

    /** Sets a parameter as a host's automation does: it reaches the plugin with its next block. */
    void setFromHost (const juce::String& name, float normalised)
    {
        if (auto* p = parameter (name))
            p->setValueNotifyingHost (normalised);
    }

    /** Plays blocks until the host's timeline has reached `toSample`; the note-ons go to
        `ons`, each with its sample on the timeline, and every note-off to `offs`.
    */
    void playTo (juce::int64 toSample)
    {
        while (position < toSample)
        {
            playHead.info.setIsPlaying (true);
            playHead.info.setTimeInSamples (position);
            playHead.info.setBpm (120.0);
            playHead.info.setPpqPosition ((double) position * 2.0 / sampleRate);

            juce::AudioBuffer<float> audio (1, blockSize);
            juce::MidiBuffer midi;
            plugin->processBlock (audio, midi);

            for (const auto m : midi)
            {
                const auto msg = m.getMessage();
                if (msg.isNoteOn())
                    ons.push_back ({ position + m.samplePosition, msg.getChannel(), msg.getVelocity() });
                else if (msg.isNoteOff())
                    offs.push_back ({ position + m.samplePosition, msg.getChannel(), 0 });
            }
            position += blockSize;
        }
    }

    /** The set in the host's saved state of the plugin: a VST3 host keeps it in its
        component's state, an LV2 host as the plugin's state string, both in base 64.
    */
    juce::String setInState() const
    {
        juce::MemoryBlock state, set;
        plugin->getStateInformation (state);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            if (auto* component = xml->getChildByName ("IComponent"))
                set.fromBase64Encoding (component->getAllSubText());
        }
        else
        {
            const auto text = state.toString();
            set.fromBase64Encoding (text.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        }
        return juce::String::fromUTF8 (static_cast<const char*> (set.getData()), (int) strnlen (static_cast<const char*> (set.getData()), set.getSize()));
    }

    /** Restores a saved state of the host's in which the set is `setText`. */
    void restoreSet (const juce::String& setText)
    {
        juce::MemoryBlock state, set (setText.toRawUTF8(), setText.getNumBytesAsUTF8());
        plugin->getStateInformation (state);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        {
            auto* component = xml->getChildByName ("IComponent");
            ASSERT_NE (component, nullptr);
            component->deleteAllTextElements();
            component->addTextElement (set.toBase64Encoding());
            state.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }
        else
        {
            const auto text = state.toString();
            const auto head = text.upToFirstOccurrenceOf (":StateString> \"", true, false);
            const auto tail = text.substring (head.length()).fromFirstOccurrenceOf ("\"", true, false);
            const auto edited = head + set.toBase64Encoding() + tail;
            state.replaceAll (edited.toRawUTF8(), edited.getNumBytesAsUTF8());
        }
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    /** Restores the plugin's own set with its voices changed by `edit`. */
    void restoreWith (const std::function<void (juce::Array<juce::var>& voices)>& edit)
    {
        auto set = juce::JSON::parse (setInState());
        ASSERT_TRUE (set.isObject());
        auto voices = *set.getProperty ("voices", {}).getArray();
        edit (voices);
        set.getDynamicObject()->setProperty ("voices", voices);
        restoreSet (juce::JSON::toString (set));
        ASSERT_EQ (voicesInState().size(), voices.size()) << "the set was not restored";
    }

    /** A copy of `voice` on `channel`. */
    static juce::var onChannel (const juce::var& voice, int channel)
    {
        auto copy = juce::JSON::parse (juce::JSON::toString (voice));
        copy.getDynamicObject()->setProperty ("midiChannel", channel);
        return copy;
    }

    std::vector<NoteOn> onsFrom (juce::int64 sample, int channel) const
    {
        std::vector<NoteOn> result;
        for (const auto& n : ons)
            if (n.sample >= sample && n.channel == channel)
                result.push_back (n);
        return result;
    }

    juce::var voicesInState() const { return juce::JSON::parse (setInState()).getProperty ("voices", {}); }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    TestPlayHead playHead;
    juce::int64 position = 0;
    std::vector<NoteOn> ons, offs;
};
} // namespace

TEST_P (PluginFixture, ListsSevenParametersForEachOfSixteenVoicePlaces)
{
    // In any order (an LV2 host sorts them); the host adds its bypass.
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* p : plugin->getParameters())
        EXPECT_TRUE (byName.emplace (p->getName (100), p).second) << "twice: " << p->getName (100);
    EXPECT_EQ (byName.size(), 16u * 7u + 1u);
    EXPECT_EQ (byName.count ("Bypass"), 1u);

    for (int place = 1; place <= 16; ++place)
    {
        for (int f = 0; f < 7; ++f)
        {
            const auto id = "voice" + juce::String (place) + "_" + fieldNames[f];
            const auto it = byName.find ("Voice " + juce::String (place) + " " + fieldNames[f]);
            ASSERT_NE (it, byName.end()) << id;
            auto* p = it->second;
            EXPECT_EQ (p->isDiscrete() && p->getNumSteps() == 2, f < 2) << id << ": mute and solo are toggles";

            // The identifiers a saved project's automation is found again by.
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            ASSERT_NE (hosted, nullptr);
            if (juce::String (GetParam()) == "VST3")
                EXPECT_EQ (hosted->getParameterID(), juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu)) << id;
            else // a control port, by its symbol
                EXPECT_EQ (hosted->getParameterID(), "sym:" + id);
        }
    }
}

TEST_P (PluginFixture, ShowsTheVoicesValuesAsItsRowDoes)
{
    // A new instance's one voice: mute and solo off, lock 50 %, mutation 0 %, gate
    // 100 %, velocity 100, humanize 0 %; a place without a voice shows the same.
    const float expected[] = { 0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 99.0f / 126.0f, 0.0f };
    for (const auto* place : { "Voice 1 ", "Voice 16 " })
        for (int f = 0; f < 7; ++f)
        {
            if (auto* p = parameter (place + juce::String (fieldNames[f])))
            {
                EXPECT_FLOAT_EQ (p->getValue(), expected[f]) << p->getName (100);
            }
        }

    // The texts come from the plugin in VST3; an LV2 host makes its own from the range.
    if (juce::String (GetParam()) != "VST3")
        return;

    struct TextCase
    {
        const char* name;
        float value;
        const char* text;
    };
    const TextCase texts[] = {
        { "Voice 2 mute", 1.0f, "On" },
        { "Voice 2 solo", 0.0f, "Off" },
        { "Voice 2 lock", 0.25f, "25" },
        { "Voice 2 gate", 1.0f, "100" },
        { "Voice 2 velocity", 0.0f, "1" },
        { "Voice 2 velocity", 1.0f, "127" },
        { "Voice 2 velocity", 63.0f / 126.0f, "64" },
    };
    for (const auto& t : texts)
    {
        if (auto* p = parameter (t.name))
        {
            EXPECT_EQ (p->getText (t.value, 100), t.text) << t.name;
        }
    }

    EXPECT_EQ (parameter ("Voice 2 humanize")->getLabel(), "%");
    EXPECT_FLOAT_EQ (parameter ("Voice 2 velocity")->getValueForText ("64"), 63.0f / 126.0f);
    EXPECT_FLOAT_EQ (parameter ("Voice 2 lock")->getValueForText ("25%"), 0.25f);
}

TEST_P (PluginFixture, MuteFromTheHostSilencesTheVoiceFromTheNextBlockAndItsNoteEndsWithItsStep)
{
    restoreWith ([] (auto& voices)
                 { voices.add (onChannel (voices[0], 2)); });

    // Into the third step of both voices, then mute voice 1 from the host.
    playTo ((juce::int64) (2.5 * stepSamples));
    ASSERT_EQ (onsFrom (0, 1).size(), 3u);
    const auto mutedAt = position;
    const auto offsBefore = offs.size();
    setFromHost ("Voice 1 mute", 1.0f);

    playTo ((juce::int64) (6.5 * stepSamples));
    EXPECT_TRUE (onsFrom (mutedAt, 1).empty()) << "voice 1 still plays after its mute";
    EXPECT_EQ (onsFrom (mutedAt, 2).size(), 4u) << "voice 2 plays on";

    // The note voice 1 sounded ends where its step ends, as in the window.
    int voice1Offs = 0;
    for (auto i = offsBefore; i < offs.size(); ++i)
        if (offs[i].channel == 1)
        {
            ++voice1Offs;
            EXPECT_EQ (offs[i].sample, (juce::int64) (3 * stepSamples));
        }
    EXPECT_EQ (voice1Offs, 1);

    // Unmuted, it plays again on its grid from the next block.
    const auto unmutedAt = position;
    setFromHost ("Voice 1 mute", 0.0f);
    playTo ((juce::int64) (9.5 * stepSamples));
    const auto again = onsFrom (unmutedAt, 1);
    ASSERT_EQ (again.size(), 3u);
    EXPECT_EQ (again[0].sample, (juce::int64) (7 * stepSamples));

    EXPECT_TRUE (voicesInState()[0].getProperty ("isMuted", true) == juce::var (false));
}

TEST_P (PluginFixture, VelocityFromTheHostChangesTheNextNoteOnsOfItsVoiceOnly)
{
    restoreWith ([] (auto& voices)
                 { voices.add (onChannel (voices[0], 2)); });

    playTo ((juce::int64) (1.5 * stepSamples));
    for (const auto& n : ons)
        EXPECT_EQ (n.velocity, 100);

    const auto changedAt = position;
    setFromHost ("Voice 2 velocity", 39.0f / 126.0f); // 40
    playTo ((juce::int64) (4.5 * stepSamples));

    const auto voice2 = onsFrom (changedAt, 2);
    ASSERT_EQ (voice2.size(), 3u);
    for (const auto& n : voice2)
        EXPECT_EQ (n.velocity, 40);
    for (const auto& n : onsFrom (changedAt, 1))
        EXPECT_EQ (n.velocity, 100);

    EXPECT_EQ ((int) voicesInState()[1].getProperty ("velocity", 0), 40) << "the set keeps it";
}

TEST_P (PluginFixture, RestoredStateShowsItsValuesEvenWhereTheHostHadSetAnEmptyPlace)
{
    // Place 3 holds no voice yet: what the host sets there goes nowhere.
    setFromHost ("Voice 3 velocity", 9.0f / 126.0f);
    setFromHost ("Voice 3 mute", 1.0f);
    playTo (2 * blockSize);

    restoreWith ([] (auto& voices)
                 {
                     auto second = onChannel (voices[0], 2);
                     auto third = onChannel (voices[0], 3);
                     auto* s = second.getDynamicObject();
                     s->setProperty ("isSolo", true);
                     s->setProperty ("lock", 0.25);
                     s->setProperty ("humanize", 0.75);
                     auto* t = third.getDynamicObject();
                     t->setProperty ("velocity", 64);
                     t->setProperty ("gateProbability", 0.5);
                     t->setProperty ("mutation", 0.125);
                     voices.add (second);
                     voices.add (third); });

    playTo (position + blockSize);

    struct Case
    {
        const char* name;
        float value;
    };
    const Case cases[] = {
        { "Voice 1 solo", 0.0f },
        { "Voice 2 solo", 1.0f },
        { "Voice 2 lock", 0.25f },
        { "Voice 2 humanize", 0.75f },
        { "Voice 3 mute", 0.0f },
        { "Voice 3 velocity", 63.0f / 126.0f },
        { "Voice 3 gate", 0.5f },
        { "Voice 3 mutation", 0.125f },
    };
    // An LV2's parameters are control ports, which the host owns: the plugin's values
    // reach them through its editor's writes to the ports (a host's own restore brings
    // the ports' values it saved with the state), so this host keeps what it held.
    if (juce::String (GetParam()) == "VST3")
    {
        for (const auto& c : cases)
        {
            if (auto* p = parameter (c.name))
            {
                EXPECT_NEAR (p->getValue(), c.value, 1.0e-6) << c.name;
            }
        }
    }

    // The voice that came to place 3 kept its own values.
    playTo (position + 4 * blockSize);
    const auto third = voicesInState()[2];
    EXPECT_EQ ((int) third.getProperty ("velocity", 0), 64);
    EXPECT_FALSE ((bool) third.getProperty ("isMuted", true));
}

TEST_P (PluginFixture, ParametersOfPlacesWithoutAVoiceDoNothing)
{
    // Every empty place soloed, muted and at its extremes: voice 1 plays on as before.
    for (int place = 2; place <= 16; ++place)
        for (int f = 0; f < 7; ++f)
            setFromHost ("Voice " + juce::String (place) + " " + fieldNames[f], f == 2 ? 0.0f : 1.0f);

    playTo ((juce::int64) (4.5 * stepSamples));
    const auto played = onsFrom (0, 1);
    ASSERT_EQ (played.size(), 5u);
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_EQ (played[i].sample, (juce::int64) ((double) i * stepSamples));
        EXPECT_EQ (played[i].velocity, 100);
    }
    EXPECT_EQ (ons.size(), played.size()) << "notes on other channels";
    EXPECT_EQ (voicesInState().size(), 1);
}

TEST_P (PluginFixture, AHostChangeIsInAStateSavedRightAfterIt)
{
    // The VST3 host hands its changes to the plugin as it saves. The LV2 host hands
    // them over only with a block: here a bypassed one, which applies nothing itself.
    const auto lv2 = juce::String (GetParam()) == "LV2";
    if (lv2)
        setFromHost ("Bypass", 1.0f);

    struct Case
    {
        const char* name;
        float value;
        const char* key;
        juce::var saved;
    };
    const Case cases[] = {
        { "Voice 1 mute", 1.0f, "isMuted", true },
        { "Voice 1 velocity", 39.0f / 126.0f, "velocity", 40 },
        { "Voice 1 humanize", 0.625f, "humanize", 0.625 },
        { "Voice 1 mute", 0.0f, "isMuted", false }, // set off and saved at once, after it was saved on
    };
    for (const auto& c : cases)
    {
        setFromHost (c.name, c.value);
        if (lv2)
            playTo (position + blockSize);
        EXPECT_EQ (voicesInState()[0].getProperty (c.key, {}), c.saved) << c.name << " at " << c.value;
    }
    EXPECT_TRUE (ons.empty());
}

TEST_P (PluginFixture, AfterARestoreEmptyPlacesShowTheirDefaultsAndAToggleIsOnOrOff)
{
    // An LV2 host owns its control ports' values: a restore reaches them only through
    // the plugin's editor (tests/plugin/hosts/Lv2EditorHost.cpp) or the host's own copy.
    if (juce::String (GetParam()) == "LV2")
        GTEST_SKIP() << "the LV2 host keeps its own port values over a restore";

    // The host moves places that hold no voice, and voice 1's mute to 0.3 (off).
    const std::pair<const char*, float> moved[] = { { "Voice 1 mute", 0.3f }, { "Voice 2 lock", 0.9f }, { "Voice 5 velocity", 0.1f }, { "Voice 16 mute", 1.0f }, { "Voice 16 gate", 0.2f } };
    for (const auto& m : moved)
        setFromHost (m.first, m.second);
    playTo (position + blockSize);

    restoreSet (setInState());
    playTo (position + blockSize);

    for (const auto& m : moved)
    {
        const auto voice1Mute = juce::String (m.first) == "Voice 1 mute";
        if (auto* p = parameter (m.first))
        {
            EXPECT_NEAR (p->getValue(), voice1Mute ? 0.0f : p->getDefaultValue(), 1.0e-6) << m.first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginFixture, testing::Values ("VST3", "LV2"), [] (const auto& info)
                          { return std::string (info.param); });
