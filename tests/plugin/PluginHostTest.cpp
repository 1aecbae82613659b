// The built plugin, loaded by a small host of the project's own, as a DAW loads it: the
// VST3 bundle and the LV2 bundle, each driven through a tempo map, block sizes, a loop
// relocation and Stop, with the notes it sends checked against the exact beat grid.

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "support/BuiltPlugin.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace
{
/** At `rate`, `before` BPM up to `changeBeat`, `after` BPM from there on. */
struct TempoMap
{
    double rate = 48000.0;
    double changeBeat = 8.0;
    double before = 120.0;
    double after = 133.0;

    double changeSample() const { return changeBeat * 60.0 / before * rate; }

    double beatAt (double sample) const
    {
        if (sample < changeSample())
            return sample * before / (60.0 * rate);
        return changeBeat + (sample - changeSample()) * after / (60.0 * rate);
    }

    double sampleAt (double beat) const
    {
        if (beat < changeBeat)
            return beat * 60.0 / before * rate;
        return changeSample() + (beat - changeBeat) * 60.0 / after * rate;
    }

    double bpmAt (double sample) const { return sample < changeSample() ? before : after; }
};

constexpr double sampleRate = 48000.0;
const TempoMap standardMap {}; // the change at beat 8, 192000 samples: on many block sizes' boundary
constexpr int largestBlock = 4096;

/** What the host tells the plugin about its transport, set before each block. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};

struct Note
{
    double sample; // on the host's timeline
    bool on;
    int channel, note;
};

juce::File bundle (const juce::String& format)
{
    return builtplugin::bundle (juce::File (PELMORA_PLUGIN_DIR), format);
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::String error;
    auto instance = builtplugin::load (juce::File (PELMORA_PLUGIN_DIR), formatName, sampleRate, largestBlock, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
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

/** What a host says, block by block. */
struct HostKind
{
    bool givesBeat = true; // else only its tempo, play state and sample position
    bool roundsBeat = false; // to 1/1920, as Ardour's VST3
    bool splitsAtChange = false; // starts a new block where its tempo changes
    bool silentWhileStopped = false; // gives no position at all while stopped
};

/** Runs the plugin over the host's timeline from `fromSample` to `toSample` in blocks
        whose sizes come from `nextBlock`, and appends what it sent; keeps the blocks in
        which the tempo changed (those that report the old tempo while the new one
        plays).
    */
class Host
{
public:
    Host (juce::AudioPluginInstance& p, std::function<int (int)> sizes, TempoMap m = standardMap, HostKind k = {})
        : plugin (p), nextBlock (std::move (sizes)), map (m), kind (k)
    {
        plugin.setPlayHead (&playHead);
        plugin.setPlayConfigDetails (0, 0, map.rate, largestBlock);
        plugin.prepareToPlay (map.rate, largestBlock);
    }

    ~Host() { plugin.releaseResources(); }

    void play (double fromSample, double toSample, bool playing = true)
    {
        auto s = (juce::int64) fromSample;
        while (s < (juce::int64) toSample)
        {
            auto n = juce::jmin ((juce::int64) juce::jmin (nextBlock (blockCount++), largestBlock), (juce::int64) toSample - s);
            const auto change = map.changeSample();
            if ((double) s < change && (double) (s + n) > change)
            {
                if (kind.splitsAtChange)
                    n = (juce::int64) std::ceil (change) - s;
                else
                    changeBlocks.push_back ({ (double) s, (double) (s + n) });
            }
            block (s, (int) n, playing);
            s += n;
        }
    }

    /** As a host that deactivates the plugin and activates it again. */
    void reactivate()
    {
        plugin.releaseResources();
        plugin.prepareToPlay (map.rate, largestBlock);
    }

    /** The furthest a note may lie from the exact grid at `sample`: half a sample,
            but in a block in which the tempo changed, after the change, what the old
            tempo moves it by there.
        */
    double tolerance (double sample) const
    {
        for (const auto& [start, end] : changeBlocks)
            if (sample > map.changeSample() && sample < end)
                return (end - start) * std::abs (1.0 - map.before / map.after) + 0.5;
        return 0.5;
    }

    std::vector<Note> notes;
    std::vector<std::pair<double, double>> changeBlocks;
    double stepBeats = 0.5; // of the voice it plays

private:
    void block (juce::int64 start, int n, bool playing)
    {
        if (! playing && kind.silentWhileStopped)
        {
            playHead.info = {};
        }
        else
        {
            juce::AudioPlayHead::PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (start);
            info.setBpm (map.bpmAt ((double) start));
            const auto beat = map.beatAt ((double) start);
            if (kind.givesBeat)
                info.setPpqPosition (kind.roundsBeat ? std::round (beat * 1920.0) / 1920.0 : beat);
            info.setTimeInSeconds ((double) start / map.rate);
            playHead.info = info;
        }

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

public:
    const TempoMap map;

private:
    const HostKind kind;
    TestPlayHead playHead;
    int blockCount = 0;
};

// A new instance holds one voice on channel 1 at 1/8 whose every step sounds (its
// gate probability is 1), as the window's first voice does.
constexpr int channel = 1;
constexpr double stepBeats = 0.5;

/** Checks one stretch of playing from beat `fromBeat` to `toBeat` (`notes`, in the
        order sent, the stretch ended by a relocation or Stop): every grid moment has its
        note-on, each within the host's tolerance there (half a sample but after a
        change inside a block, in that block), every note ends where its step ends or,
        at the end, with the stretch, and nothing sounds afterwards. Returns the largest
        error of a note-on in a block in which the tempo changed.
    */
double checkStretch (const std::vector<Note>& notes, const Host& host, double fromBeat, double toBeat, double endSample)
{
    const auto& map = host.map;
    const auto stepBeats = host.stepBeats;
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
            const auto k = std::round (map.beatAt (n.sample) / stepBeats);
            sounding[key] = juce::jmin (map.sampleAt ((k + 1) * stepBeats), endSample);
            continue;
        }

        EXPECT_EQ (sounding.count (key), 1u) << "a note-off without its note-on at " << n.sample;
        if (sounding.count (key) == 0)
            return 0.0;
        EXPECT_NEAR (n.sample, sounding[key], host.tolerance (sounding[key])) << "channel " << n.channel << ": the note ends off its step's end";
        sounding.erase (key);
    }

    EXPECT_TRUE (sounding.empty()) << sounding.size() << " notes still sound";

    std::vector<double> expected;
    for (auto k = std::ceil (fromBeat / stepBeats - 1.0e-9); k * stepBeats < toBeat - 1.0e-9; k += 1.0)
        if (map.sampleAt (k * stepBeats) < endSample - 0.5)
            expected.push_back (map.sampleAt (k * stepBeats));

    EXPECT_EQ (onsets.size(), expected.size());
    auto changeBlockError = 0.0;
    for (size_t i = 0; i < onsets.size() && i < expected.size(); ++i)
    {
        const auto tolerance = host.tolerance (expected[i]);
        EXPECT_NEAR (onsets[i], expected[i], tolerance) << "step " << i;
        if (tolerance > 0.5)
            changeBlockError = juce::jmax (changeBlockError, std::abs (onsets[i] - expected[i]));
    }
    return changeBlockError;
}

/** From beat 0 past the tempo change to beat 15.75, in the middle of a step, where the
        loop jumps back to beat 4 and plays to just past beat 10; then Stop, with the
        transport standing, for a block of each size. Returns the largest error of a
        note-on in a block in which the tempo changed.
    */
double playThroughChangeLoopAndStop (juce::AudioPluginInstance& plugin, const TempoMap& map, const std::function<int (int)>& sizes, HostKind kind = {}, double voiceStepBeats = stepBeats)
{
    Host host (plugin, sizes, map, kind);
    host.stepBeats = voiceStepBeats;

    const auto loopEnd = map.sampleAt (15.75);
    host.play (0.0, loopEnd);
    const auto firstStretch = host.notes;
    host.notes.clear();

    const auto loopStart = (double) (juce::int64) map.sampleAt (4.0);
    const auto stopAt = (double) (juce::int64) (map.sampleAt (10.0) + 77.0);
    host.play (loopStart, stopAt);
    const auto secondStretch = host.notes;
    host.notes.clear();

    host.play (stopAt, stopAt + largestBlock, false);

    // The notes of the first stretch end at the relocation: in the second
    // stretch's first block, before anything else, where the loop's end is played.
    auto first = firstStretch;
    auto rest = secondStretch;
    while (! rest.empty() && ! rest.front().on && rest.front().sample == loopStart)
    {
        first.push_back (rest.front());
        first.back().sample = loopEnd;
        rest.erase (rest.begin());
    }
    EXPECT_EQ (first.size(), firstStretch.size() + 1) << "the sounding note ends at the relocation";
    auto error = 0.0;
    {
        SCOPED_TRACE ("beats 0 to 15.75");
        error = checkStretch (first, host, 0.0, 15.75, loopEnd);
    }
    {
        SCOPED_TRACE ("beats 4 to 10, then Stop");
        auto withStop = rest;
        for (const auto& n : host.notes)
            withStop.push_back (n);
        for (const auto& n : host.notes)
            EXPECT_FALSE (n.on) << "a note began after Stop";
        error = juce::jmax (error, checkStretch (withStop, host, map.beatAt (loopStart), map.beatAt (stopAt), stopAt));
    }
    return error;
}

std::function<int (int)> fixedBlocks (int size)
{
    return [size] (int)
    { return size; };
}

const std::function<int (int)> changingBlocks = [] (int i)
{ static const int sizes[] = { 1, 333, 64, 1024, 17, 500, 256, 999, 4096 }; return sizes[i % 9]; };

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

TEST_P (PluginInHost, FollowsATempoChangeInsideABlockFromTheNextBlockAtEveryBlockSizeAndRate)
{
    // The host reports the tempo of each block's start with its exact beat and does not
    // split its block at the change, at beat 8 and at beat 9. Every note-on after the
    // block in which the change falls within half a sample of the exact grid, in that
    // block within what its old tempo allows; as many as the grid holds, nothing
    // sounding after Stop. The voice plays 1/32, so that some steps fall inside the
    // change's block; the largest error there is printed.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const auto thirtySeconds = withSetEdited (stateOf (*plugin), [] (juce::var& set)
                                              { set.getProperty ("voices", {}).getArray()->getReference (0).getDynamicObject()->setProperty ("division", 5); });
    ASSERT_GT (thirtySeconds.getSize(), 0u);
    plugin->setStateInformation (thirtySeconds.getData(), (int) thirtySeconds.getSize());
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto changeBeat : { 8.0, 9.0 })
            for (const auto size : { 32, 64, 256, 1024, 4096 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, blocks of " << size << ", the change at beat " << changeBeat);
                const TempoMap map { rate, changeBeat, 120.0, 133.0 };
                const auto error = playThroughChangeLoopAndStop (*plugin, map, fixedBlocks (size), {}, 0.125);
                std::printf ("%s %.1f kHz, beat %.0f, blocks of %d: in the change's block a note-on lies up to %.2f samples off\n",
                             GetParam(),
                             rate / 1000.0,
                             changeBeat,
                             size,
                             error);
                if (HasFailure())
                    return;
            }
}

TEST_P (PluginInHost, PlaysOnTheGridWhereTheHostRoundsItsBeatGivesNoneOrChangesItsBlocks)
{
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    {
        SCOPED_TRACE ("a host without a beat, its change on a block's start");
        HostKind kind;
        kind.givesBeat = false;
        playThroughChangeLoopAndStop (*plugin, standardMap, fixedBlocks (256), kind);
    }
    {
        SCOPED_TRACE ("a host that rounds its beat to 1/1920, its change on a block's start");
        HostKind kind;
        kind.roundsBeat = true;
        playThroughChangeLoopAndStop (*plugin, standardMap, fixedBlocks (500), kind);
    }
    {
        SCOPED_TRACE ("blocks of changing sizes, the host splitting them at its change");
        HostKind kind;
        kind.splitsAtChange = true;
        playThroughChangeLoopAndStop (*plugin, { 44100.0, 9.0, 120.0, 133.0 }, changingBlocks, kind);
    }
    {
        SCOPED_TRACE ("blocks of changing sizes, the change inside one");
        playThroughChangeLoopAndStop (*plugin, { 44100.0, 9.0, 120.0, 133.0 }, changingBlocks);
    }
}

TEST_P (PluginInHost, AHostThatSaysNothingWhileStoppedHearsNothing)
{
    // As jalv stopped at frame 0: no position at all, for four seconds; then it plays.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    HostKind kind;
    kind.silentWhileStopped = true;
    Host host (*plugin, fixedBlocks (256), standardMap, kind);
    host.play (0.0, 4.0 * sampleRate, false);
    EXPECT_TRUE (host.notes.empty()) << host.notes.size() << " notes while the host was stopped";
    host.play (0.0, standardMap.sampleAt (4.0));
    EXPECT_EQ (std::count_if (host.notes.begin(), host.notes.end(), [] (const Note& n)
                              { return n.on; }),
               8)
        << "eighths from beat 0 to 4 once it plays";
}

TEST_P (PluginInHost, TenMinutesAt97Point3BpmAnd96KHzEndOnTheGrid)
{
    // The host gives its tempo and beat in every block (the LV2's tempo reaches the
    // plugin as a 32-bit float): after ten minutes the last note-on still lies on the
    // exact grid, with as many as the grid holds.
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const TempoMap map { 96000.0, 1.0e9, 97.3, 97.3 };
    Host host (*plugin, fixedBlocks (largestBlock), map);
    const auto end = 600.0 * map.rate;
    host.play (0.0, end);
    std::vector<double> onsets;
    for (const auto& n : host.notes)
        if (n.on)
            onsets.push_back (n.sample);
    const auto eighth = 60.0 * map.rate / map.before / 2.0;
    ASSERT_EQ ((juce::int64) onsets.size(), (juce::int64) std::ceil (end / eighth - 1.0e-9));
    auto worst = 0.0;
    for (size_t k = 0; k < onsets.size(); ++k)
        worst = juce::jmax (worst, std::abs (onsets[k] - (double) k * eighth));
    EXPECT_LE (worst, 0.5);
    std::printf ("%s: %zu note-ons in ten minutes, the largest error %.3f samples\n", GetParam(), onsets.size(), worst);
}

TEST_P (PluginInHost, ANoteSoundingAtDeactivationEndsInTheFirstBlockAfterAndTheGridStaysExact)
{
    // The host deactivates the plugin in the middle of a note and activates it again
    // where its transport has rolled on to, its beat rounded to 1/1920 as Ardour's VST3
    // gives it. The framework's own LV2 host makes a new instance of the plugin when it
    // prepares it, so there the first instance's note is the host's to end: VST3 only.
    if (juce::String (GetParam()) == "LV2")
        GTEST_SKIP() << "the framework's LV2 host makes a new instance at prepareToPlay";
    auto plugin = load (GetParam());
    ASSERT_NE (plugin, nullptr);
    const TempoMap map { 44100.0, 1.0e9, 133.0, 133.0 };
    HostKind kind;
    kind.roundsBeat = true;
    Host host (*plugin, fixedBlocks (256), map, kind);
    host.play (0.0, map.sampleAt (5.25));
    ASSERT_FALSE (host.notes.empty());
    ASSERT_TRUE (host.notes.back().on) << "a note sounds at the deactivation";
    const auto sounding = host.notes.back();
    host.reactivate();
    host.notes.clear();
    const auto resumeAt = (double) (juce::int64) map.sampleAt (9.3);
    host.play (resumeAt, map.sampleAt (14.0));
    ASSERT_FALSE (host.notes.empty());
    EXPECT_FALSE (host.notes.front().on);
    EXPECT_EQ (host.notes.front().note, sounding.note);
    EXPECT_EQ (host.notes.front().sample, resumeAt);
    const auto eighth = 60.0 * map.rate / map.before / 2.0;
    int ons = 0;
    for (const auto& n : host.notes)
        if (n.on)
        {
            ++ons;
            EXPECT_NEAR (n.sample, std::round (n.sample / eighth) * eighth, 0.5);
        }
    EXPECT_EQ (ons, 9) << "beats 9.5 to 13.5";
}

TEST_P (PluginInHost, StateRestoresTheSameSetBitForBit)
{
    auto first = load (GetParam());
    ASSERT_NE (first, nullptr);
    {
        Host host (*first, [] (int)
                   { return 512; });
        host.play (0.0, standardMap.sampleAt (6.0)); // the patterns evolve as they play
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

        Host host (*plugin, changingBlocks, standardMap, { true, false, true, false });
        const auto shift = offsetMs * sampleRate / 1000.0;
        struct Stretch
        {
            double from, to;
            std::vector<Note> notes;
        };
        std::vector<Stretch> stretches { { 0.0, standardMap.sampleAt (15.75), {} },
                                         { standardMap.sampleAt (4.0), standardMap.sampleAt (10.0) + 77.0, {} } };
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
            const auto fromBeat = standardMap.beatAt ((double) (juce::int64) st.from);
            for (auto k = std::ceil (fromBeat / stepBeats - 1.0e-9);; k += 1.0)
            {
                const auto moment = standardMap.sampleAt (k * stepBeats) + shift;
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
