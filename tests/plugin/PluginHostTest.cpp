// The built plugin, loaded by a small host of the project's own, as a DAW loads it: the
// VST3 bundle and the LV2 bundle, each driven through a tempo map, block sizes, a loop
// relocation and Stop, with the notes it sends checked against the exact beat grid.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <map>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;

/** 120 BPM up to beat 8, 133 BPM from there on. */
struct TempoMap
{
    static constexpr double changeBeat = 8.0;
    static constexpr double before = 120.0;
    static constexpr double after = 133.0;
    static double changeSample() { return changeBeat * 60.0 / before * sampleRate; }

    static double beatAt (double sample)
    {
        if (sample < changeSample())
            return sample * before / (60.0 * sampleRate);
        return changeBeat + (sample - changeSample()) * after / (60.0 * sampleRate);
    }

    static double sampleAt (double beat)
    {
        if (beat < changeBeat)
            return beat * 60.0 / before * sampleRate;
        return changeSample() + (beat - changeBeat) * 60.0 / after * sampleRate;
    }

    static double bpmAt (double sample) { return sample < changeSample() ? before : after; }
};

/** What the host tells the plugin about its transport, set before each block. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

struct Note
{
    double sample; // on the host's timeline
    bool on;
    int channel, note;
};

juce::File bundle (const juce::String& format)
{
    const juce::File dir (PELMORA_PLUGIN_DIR);
    return format == "VST3" ? dir.getChildFile ("VST3/Pelmora.vst3") : dir.getChildFile ("LV2/Pelmora.lv2");
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        // An LV2 is found by its URI among the bundles of a search path.
        juce::OwnedArray<juce::PluginDescription> found;
        const auto file = bundle (formatName);
        if (formatName == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false);
            format->findAllTypesForFile (found, "https://pelmora.app/plugins/pelmora");
        }
        else
        {
            format->findAllTypesForFile (found, file.getFullPathName());
        }
        if (found.isEmpty())
            return {};

        juce::String error;
        auto instance = formats.createPluginInstance (*found[0], sampleRate, 1024, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
    return {};
}

juce::MemoryBlock stateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** The host's state of the plugin with the set in it changed by `edit`. Both formats keep
        the plugin's own bytes (the set's JSON, then whatever the format adds) in the
        framework's base64: the VST3 in an element of its XML, the LV2 in a literal of its
        preset. Empty when the state holds no such set.
    */
juce::MemoryBlock withSetEdited (const juce::MemoryBlock& state, const std::function<void (juce::var&)>& edit)
{
    const auto editedBase64 = [&] (const juce::String& base64) -> juce::String
    {
        juce::MemoryBlock bytes;
        if (! bytes.fromBase64Encoding (base64) || bytes.getSize() == 0 || bytes[0] != '{')
            return {};

        // The set is the first object; the format's own data may follow it.
        size_t end = 0;
        int depth = 0;
        bool inString = false;
        for (size_t i = 0; i < bytes.getSize() && end == 0; ++i)
        {
            const auto c = bytes[i];
            if (inString)
                inString = ! (c == '"' && bytes[i - 1] != '\\');
            else if (c == '"')
                inString = true;
            else if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
                end = i + 1;
        }

        auto set = juce::JSON::parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) end)); // the plugin's own
        if (! set.isObject())
            return {};
        edit (set);
        const auto text = juce::JSON::toString (set, true);
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding();
    };

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
    {
        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return {};
        const auto base64 = editedBase64 (component->getAllSubText());
        if (base64.isEmpty())
            return {};
        component->deleteAllChildElements();
        component->addTextElement (base64);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    const auto preset = state.toString();
    const juce::String key ("StateString> \"");
    const auto from = preset.indexOf (key) + key.length();
    const auto to = preset.indexOfChar (from, '"');
    if (from < key.length() || to < 0)
        return {};
    const auto base64 = editedBase64 (preset.substring (from, to));
    if (base64.isEmpty())
        return {};
    const auto text = preset.substring (0, from) + base64 + preset.substring (to);
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** Runs the plugin over the host's timeline from `fromSample` to `toSample` in blocks
        whose sizes come from `nextBlock`, splitting the block where the tempo changes,
        and appends what it sent.
    */
class Host
{
public:
    Host (juce::AudioPluginInstance& p, std::function<int (int)> sizes)
        : plugin (p), nextBlock (std::move (sizes))
    {
        plugin.setPlayHead (&playHead);
        plugin.setPlayConfigDetails (0, 0, sampleRate, 1024);
        plugin.prepareToPlay (sampleRate, 1024);
    }

    ~Host() { plugin.releaseResources(); }

    void play (double fromSample, double toSample, bool playing = true)
    {
        auto s = (juce::int64) fromSample;
        while (s < (juce::int64) toSample)
        {
            auto n = juce::jmin ((juce::int64) juce::jmin (nextBlock (blockCount++), 1024), (juce::int64) toSample - s);
            const auto change = (juce::int64) TempoMap::changeSample();
            if (s < change && s + n > change)
                n = change - s; // the host starts a new block at its tempo change
            block (s, (int) n, playing);
            s += n;
        }
    }

    std::vector<Note> notes;

private:
    void block (juce::int64 start, int n, bool playing)
    {
        playHead.info.setIsPlaying (playing);
        playHead.info.setTimeInSamples (start);
        playHead.info.setBpm (TempoMap::bpmAt ((double) start));
        playHead.info.setPpqPosition (TempoMap::beatAt ((double) start));
        playHead.info.setTimeInSeconds ((double) start / sampleRate);

        juce::AudioBuffer<float> audio (juce::jmax (1, plugin.getTotalNumOutputChannels()), n);
        juce::MidiBuffer midi;
        plugin.processBlock (audio, midi);

        for (const auto m : midi)
        {
            const auto msg = m.getMessage();
            ASSERT_GE (m.samplePosition, 0);
            ASSERT_LT (m.samplePosition, n);
            if (msg.isNoteOnOrOff())
                notes.push_back ({ (double) (start + m.samplePosition), msg.isNoteOn(), msg.getChannel(), msg.getNoteNumber() });
        }
    }

    juce::AudioPluginInstance& plugin;
    std::function<int (int)> nextBlock;
    TestPlayHead playHead;
    int blockCount = 0;
};

// A new instance holds one voice on channel 1 at 1/8 whose every step sounds (its
// gate probability is 1), as the window's first voice does.
constexpr int channel = 1;
constexpr double stepBeats = 0.5;

/** Checks one stretch of playing from beat `fromBeat` to `toBeat` (`notes`, in the
        order sent, the stretch ended by a relocation or Stop): every grid moment has its
        note-on within half a sample, every note ends where its step ends or, at the
        end, with the stretch, and nothing sounds afterwards.
    */
void checkStretch (const std::vector<Note>& notes, double fromBeat, double toBeat, double endSample)
{
    std::map<std::pair<int, int>, double> sounding; // (channel, note) -> expected end
    std::vector<double> onsets;

    for (const auto& n : notes)
    {
        const auto key = std::make_pair (n.channel, n.note);
        EXPECT_EQ (n.channel, channel);

        if (n.on)
        {
            EXPECT_EQ (sounding.count (key), 0u) << "note " << n.note << " on channel " << n.channel << " began twice";
            onsets.push_back (n.sample);
            const auto k = std::round (TempoMap::beatAt (n.sample) / stepBeats);
            sounding[key] = juce::jmin (TempoMap::sampleAt ((k + 1) * stepBeats), endSample);
            continue;
        }

        ASSERT_EQ (sounding.count (key), 1u) << "a note-off without its note-on at " << n.sample;
        EXPECT_NEAR (n.sample, sounding[key], 0.5) << "channel " << n.channel << ": the note ends off its step's end";
        sounding.erase (key);
    }

    EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes still sound";

    std::vector<double> expected;
    for (auto k = std::ceil (fromBeat / stepBeats - 1.0e-9); k * stepBeats < toBeat - 1.0e-9; k += 1.0)
        if (TempoMap::sampleAt (k * stepBeats) < endSample - 0.5)
            expected.push_back (TempoMap::sampleAt (k * stepBeats));

    ASSERT_EQ (onsets.size(), expected.size());
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_NEAR (onsets[i], expected[i], 0.5) << "step " << i;
}

struct BlockCase
{
    const char* name;
    std::function<int (int)> sizes;
};

const BlockCase blockCases[] = {
    { "64", [] (int)
      { return 64; } },
    { "256", [] (int)
      { return 256; } },
    { "1024", [] (int)
      { return 1024; } },
    { "changing", [] (int i)
      { static const int sizes[] = { 1, 333, 64, 1024, 17, 500, 256, 999 }; return sizes[i % 8]; } },
};

class PluginInHost : public testing::TestWithParam<const char*>
{
};
} // namespace

TEST_P (PluginInHost, LoadsWithMidiInAndOutAndNoAudio)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr) << "cannot load " << bundle (GetParam()).getFullPathName();
    EXPECT_EQ (plugin->getName(), "Pelmora");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 0);
    EXPECT_TRUE (plugin->hasEditor());
}

TEST_P (PluginInHost, PlaysOnTheHostsGridThroughTempoChangeRelocationAndStop)
{
    for (const auto& blocks : blockCases)
    {
        SCOPED_TRACE (std::string ("blocks ") + blocks.name);
        auto plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);

        Host host (*plugin, blocks.sizes);

        // From beat 0 past the tempo change at beat 8 to beat 15.75, in the middle of a
        // step, where the loop jumps back to beat 4 and plays to just past beat 10;
        // then Stop, with the transport standing.
        const auto loopEnd = TempoMap::sampleAt (15.75);
        host.play (0.0, loopEnd);
        const auto firstStretch = host.notes;
        host.notes.clear();

        host.play (TempoMap::sampleAt (4.0), TempoMap::sampleAt (10.0) + 77.0);
        const auto secondStretch = host.notes;
        host.notes.clear();

        const auto stopAt = (double) (juce::int64) (TempoMap::sampleAt (10.0) + 77.0);
        host.play (stopAt, stopAt + 4096.0, false);

        // The notes of the first stretch end at the relocation: in the second
        // stretch's first block, before anything else, where the loop's end is played.
        auto first = firstStretch;
        auto rest = secondStretch;
        while (! rest.empty() && ! rest.front().on && rest.front().sample == TempoMap::sampleAt (4.0))
        {
            first.push_back (rest.front());
            first.back().sample = loopEnd;
            rest.erase (rest.begin());
        }
        EXPECT_EQ (first.size(), firstStretch.size() + 1) << "the sounding note ends at the relocation";
        {
            SCOPED_TRACE ("beats 0 to 15.75");
            checkStretch (first, 0.0, 15.75, loopEnd);
        }
        {
            SCOPED_TRACE ("beats 4 to 10, then Stop");
            auto withStop = rest;
            for (const auto& n : host.notes)
                withStop.push_back (n);
            for (const auto& n : host.notes)
                EXPECT_FALSE (n.on) << "a note began after Stop";
            checkStretch (withStop, 4.0, 10.0 + 77.0 / (60.0 * sampleRate) * TempoMap::after, stopAt);
        }
    }
}

TEST_P (PluginInHost, StateRestoresTheSameSetBitForBit)
{
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);
    {
        Host host (*first, [] (int)
                   { return 512; });
        host.play (0.0, TempoMap::sampleAt (6.0)); // the patterns evolve as they play
    }

    const auto saved = stateOf (*first);
    ASSERT_GT (saved.getSize(), 0u);

    auto second = load (GetParam());
    ASSERT_NE (second, nullptr);
    EXPECT_NE (stateOf (*second), saved) << "a new instance holds a set of its own";
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (*second), saved);

    // What is not a set changes nothing.
    const char garbage[] = "{\"voices\": [";
    second->setStateInformation (garbage, (int) sizeof (garbage) - 1);
    EXPECT_EQ (stateOf (*second), saved);
}

TEST_P (PluginInHost, TheSetsSyncOffsetMovesEveryNoteAcrossBlocksRelocationAndStop)
{
    // The first voice as it is (1/8 on channel 1), a humanized copy of it on channel 2,
    // and the set's sync offset at -50, 50 and 0 ms; blocks of changing sizes through
    // the tempo change, a loop back and Stop, as in the test above.
    for (const auto offsetMs : { -50.0, 50.0, 0.0 })
    {
        SCOPED_TRACE (testing::Message() << "offset " << offsetMs << " ms");
        auto plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr);

        const auto saved = stateOf (*plugin);
        const auto edited = withSetEdited (saved, [offsetMs] (juce::var& set)
                                           {
            auto* voices = set.getProperty ("voices", {}).getArray();
            ASSERT_NE (voices, nullptr);
            auto humanized = juce::JSON::parse (juce::JSON::toString (voices->getReference (0))); // a copy
            humanized.getDynamicObject()->setProperty ("midiChannel", 2);
            humanized.getDynamicObject()->setProperty ("humanize", 0.8);
            voices->add (humanized);
            set.getProperty ("globalParameters", {}).getDynamicObject()->setProperty ("syncOffsetMs", offsetMs); });
        ASSERT_GT (edited.getSize(), 0u);
        plugin->setStateInformation (edited.getData(), (int) edited.getSize());
        ASSERT_NE (stateOf (*plugin), saved);

        Host host (*plugin, blockCases[3].sizes);
        const auto shift = offsetMs * sampleRate / 1000.0;
        struct Stretch
        {
            double from, to;
            std::vector<Note> notes;
        };
        std::vector<Stretch> stretches { { 0.0, TempoMap::sampleAt (15.75), {} },
                                         { TempoMap::sampleAt (4.0), TempoMap::sampleAt (10.0) + 77.0, {} } };
        for (auto& st : stretches)
        {
            host.play (st.from, st.to);
            st.notes = host.notes;
        }
        const auto stopAt = (double) (juce::int64) stretches.back().to;
        host.play (stopAt, stopAt + 4096.0, false);

        // On channel 1 each step of a stretch whose moved moment falls before its end,
        // at that moment (before the stretch's start: at its start).
        std::vector<Note> all;
        for (size_t s = 0; s < stretches.size(); ++s)
        {
            const auto& st = stretches[s];
            const auto begin = s == 0 ? 0 : stretches[s - 1].notes.size();
            std::vector<double> got, expected;
            for (auto i = begin; i < st.notes.size(); ++i)
                if (st.notes[i].on && st.notes[i].channel == 1)
                    got.push_back (st.notes[i].sample);
            const auto fromBeat = TempoMap::beatAt ((double) (juce::int64) st.from);
            for (auto k = std::ceil (fromBeat / stepBeats - 1.0e-9);; k += 1.0)
            {
                const auto moment = TempoMap::sampleAt (k * stepBeats) + shift;
                if (moment >= (double) (juce::int64) st.to - 0.5)
                    break;
                expected.push_back (juce::jmax ((double) (juce::int64) st.from, moment));
            }
            ASSERT_EQ (got.size(), expected.size()) << "stretch " << s;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_NEAR (got[i], expected[i], 0.5) << "stretch " << s << ", step " << i;

            // The humanized copy plays as many steps, give or take the one at the end,
            // each within humanize's reach of its moved moment.
            std::vector<double> copy;
            for (auto i = begin; i < st.notes.size(); ++i)
                if (st.notes[i].on && st.notes[i].channel == 2)
                    copy.push_back (st.notes[i].sample);
            EXPECT_NEAR ((double) copy.size(), (double) expected.size(), 1.0) << "stretch " << s;
            for (size_t i = 0; i < copy.size() && i < expected.size(); ++i)
                EXPECT_NEAR (copy[i], expected[i], 40.0 * sampleRate / 1000.0 + 0.5) << "stretch " << s << ", step " << i;
        }

        // Every note ends once, before its key begins again, and none sounds after Stop.
        std::map<std::pair<int, int>, int> sounding;
        for (const auto& n : host.notes)
        {
            auto& count = sounding[{ n.channel, n.note }];
            count += n.on ? 1 : -1;
            ASSERT_TRUE (count == 0 || count == 1) << "channel " << n.channel << " at " << n.sample;
        }
        for (const auto& [key, count] : sounding)
            EXPECT_EQ (count, 0) << "channel " << key.first << " still sounds";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginInHost, testing::Values ("VST3", "LV2"), [] (const auto& info)
                          { return std::string (info.param); });
