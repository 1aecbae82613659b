// The plugin's voice parameters from inside: the processor in the test's own process,
// its voices changed as the editor changes them, the host's side played by calls on
// the parameters as a plugin wrapper makes them. The message thread is this one, so
// the parameters' sync runs only while a test pumps the message loop.

#include "PelmoraProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace
{
/** Counts the allocations the thread that arms it makes while armed. */
struct AllocationCount
{
    static inline std::atomic<std::thread::id> armedThread {};
    static inline std::atomic<int> count { 0 };

    static void note()
    {
        if (armedThread.load() == std::this_thread::get_id())
            count.fetch_add (1);
    }
};
} // namespace

void* operator new (std::size_t size)
{
    AllocationCount::note();
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    return operator new (size);
}

// The replacements pair malloc with free, whatever the compiler sees inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
#pragma GCC diagnostic pop

namespace
{
/** What the host hears from the plugin: value changes and gestures, in order. */
struct HostEar : juce::AudioProcessorListener
{
    struct Event
    {
        juce::String what; // "begin", "value", "end"
        int index;
        float value;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ "value", index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ "begin", index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ "end", index, 0.0f }); }

    std::vector<Event> events;
};

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class VoiceParameters : public testing::Test
{
protected:
    VoiceParameters()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.addListener (&ear);
        processor.voicesChangedByHost.addChangeListener (&changes);
    }

    ~VoiceParameters() override
    {
        processor.voicesChangedByHost.removeChangeListener (&changes);
        processor.removeListener (&ear);
    }

    juce::AudioProcessorParameter& parameter (const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return *p;
        throw std::runtime_error ("no parameter " + name.toStdString());
    }

    /** As a plugin wrapper passes on a host's change. */
    void setFromHost (const juce::String& name, float value) { parameter (name).setValueNotifyingHost (value); }

    void processBlock()
    {
        juce::AudioBuffer<float> audio (1, 512);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
    }

    Voice voice (int index)
    {
        auto& engine = processor.getEngine();
        const juce::ScopedLock sl (engine.engineLock);
        return engine.voices.at ((size_t) index);
    }

    /** Pumps the message loop until `done` holds (the sync runs about 30 times a second). */
    static void pumpUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 500 && ! done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_TRUE (done()) << "the message loop never brought it";
    }

    int indexOf (const juce::String& name) { return parameter (name).getParameterIndex(); }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    void restore (const juce::MemoryBlock& state) { processor.setStateInformation (state.getData(), (int) state.getSize()); }

    /** Runs the message loop until the parameters' sync rests. False only where it runs
        on far longer than it waits for work (a second): a guard against a hang.
    */
    bool syncRests()
    {
        auto& parameters = processor.getVoiceParameters();
        for (int i = 0; i < 3000 && parameters.isSyncRunning(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return ! parameters.isSyncRunning();
    }

    /** The voices of the set a save gives now (the set's own keys, as a set file has them). */
    juce::var savedVoices()
    {
        const auto state = save();
        return juce::JSON::parse (state.toString()).getProperty ("voices", {});
    }

    PelmoraProcessor processor;
    HostEar ear;
    ChangeCounter changes;
};
} // namespace

TEST_F (VoiceParameters, AnotherChangeOfAVoiceShowsInTheHostInsideAGesture)
{
    processor.getEngine().editVoice (0, [] (Voice& v)
                                     {
                                         v.isMuted = true;
                                         v.velocity = 64;
                                         v.lock = 0.25f; });
    pumpUntil ([&]
               { return parameter ("Voice 1 velocity").getValue() == 63.0f / 126.0f; });

    EXPECT_EQ (parameter ("Voice 1 mute").getValue(), 1.0f);
    EXPECT_EQ (parameter ("Voice 1 lock").getValue(), 0.25f);

    // Each changed parameter, and only those, as begin, value, end.
    const std::pair<const char*, float> changed[] = { { "Voice 1 mute", 1.0f }, { "Voice 1 lock", 0.25f }, { "Voice 1 velocity", 63.0f / 126.0f } };
    ASSERT_EQ (ear.events.size(), 9u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto index = indexOf (changed[i].first);
        EXPECT_EQ (ear.events[3 * i].what, "begin");
        EXPECT_EQ (ear.events[3 * i + 1].what, "value");
        EXPECT_EQ (ear.events[3 * i + 1].value, changed[i].second);
        EXPECT_EQ (ear.events[3 * i + 2].what, "end");
        for (size_t j = 0; j < 3; ++j)
            EXPECT_EQ (ear.events[3 * i + j].index, index) << changed[i].first;
    }
}

TEST_F (VoiceParameters, AVoiceThatComesToAPlaceShowsItsOwnValuesThere)
{
    Voice v;
    v.isSolo = true;
    v.velocity = 30;
    v.humanize = 0.5f;
    processor.getEngine().insertVoice (1, v);

    pumpUntil ([&]
               { return parameter ("Voice 2 humanize").getValue() == 0.5f; });
    EXPECT_EQ (parameter ("Voice 2 solo").getValue(), 1.0f);
    EXPECT_EQ (parameter ("Voice 2 velocity").getValue(), 29.0f / 126.0f);
}

TEST_F (VoiceParameters, HostChangeReachesTheVoiceAndTheEditorAndIsNotSentBack)
{
    // 0.503 is velocity 64 (0.5 exactly): the host keeps its own value.
    setFromHost ("Voice 1 velocity", 0.503f);
    setFromHost ("Voice 1 solo", 1.0f);
    setFromHost ("Voice 1 gate", 0.3f);
    const auto heard = ear.events.size(); // the host's own three
    processBlock();

    const auto v = voice (0);
    EXPECT_EQ (v.velocity, 64);
    EXPECT_TRUE (v.isSolo);
    EXPECT_EQ (v.gateProbability, 0.3f);

    pumpUntil ([&]
               { return changes.count > 0; });
    EXPECT_EQ (changes.count, 1);
    EXPECT_EQ (parameter ("Voice 1 velocity").getValue(), 0.503f);
    EXPECT_EQ (ear.events.size(), heard) << "the plugin sent a change back to the host";
}

TEST_F (VoiceParameters, HostChangeWithoutBlocksReachesTheVoiceOnTheMessageThread)
{
    // A host that changes parameters while it processes nothing (stopped, inactive).
    setFromHost ("Voice 1 mute", 1.0f);
    pumpUntil ([&]
               { return changes.count > 0; });
    EXPECT_TRUE (voice (0).isMuted);
}

TEST_F (VoiceParameters, ChangeOfAnEmptyPlaceDoesNotReachAVoiceThatCameBeforeTheNextBlock)
{
    setFromHost ("Voice 2 velocity", 9.0f / 126.0f);
    setFromHost ("Voice 2 mute", 1.0f);
    processor.getEngine().addVoice(); // before any block or sync saw the change
    processBlock();

    const auto arrived = voice (1);
    EXPECT_EQ (arrived.velocity, 100);
    EXPECT_FALSE (arrived.isMuted);

    pumpUntil ([&]
               { return parameter ("Voice 2 velocity").getValue() == 99.0f / 126.0f; });
    EXPECT_EQ (parameter ("Voice 2 mute").getValue(), 0.0f);
    EXPECT_EQ (changes.count, 0);

    // Once there, the host reaches it.
    setFromHost ("Voice 2 mute", 1.0f);
    processBlock();
    EXPECT_TRUE (voice (1).isMuted);
}

TEST_F (VoiceParameters, HostAudioAndMessageThreadsAtOnceEndWithParametersAndVoicesAlike)
{
    // The host sets parameters on its audio thread between blocks and on a thread of
    // its own, while the editor changes the same voices: once all rest, each parameter
    // shows its voice.
    processor.removeListener (&ear); // it would be called on every thread at once
    processor.getEngine().addVoice();
    const char* const names[] = { "mute", "solo", "lock", "mutation", "gate", "velocity", "humanize" };
    std::vector<juce::AudioProcessorParameter*> places[2];
    for (int p = 0; p < 2; ++p)
        for (auto* n : names)
            places[p].push_back (&parameter ("Voice " + juce::String (p + 1) + " " + n));

    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           std::mt19937 rng (1);
                           for (int block = 0; ! stop; ++block)
                           {
                               if (block % 3 == 0)
                                   places[0][rng() % 7]->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
                               processBlock();
                               std::this_thread::yield();
                           } });
    std::thread host ([&]
                      {
                          std::mt19937 rng (2);
                          while (! stop)
                          {
                              places[rng() % 2][rng() % 7]->setValueNotifyingHost ((float) (rng() % 1000) / 999.0f);
                              std::this_thread::yield();
                          } });

    // Long enough for the sync to run a dozen times or more.
    std::mt19937 rng (3);
    for (int i = 0; i < 300; ++i)
    {
        processor.getEngine().editVoice ((int) (rng() % 2), [&] (Voice& v)
                                         {
                                             v.isSolo = ! v.isSolo;
                                             v.velocity = 1 + (int) (rng() % 127);
                                             v.humanize = (float) (rng() % 100) / 100.0f; });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    stop = true;
    audio.join();
    host.join();

    processBlock(); // the host's last changes reach the voices
    const auto alike = [&]
    {
        for (int p = 0; p < 2; ++p)
        {
            const auto v = voice (p);
            const float units[] = { v.isMuted ? 1.0f : 0.0f, v.isSolo ? 1.0f : 0.0f, v.lock, v.mutation, v.gateProbability, (float) v.velocity, v.humanize };
            for (int f = 0; f < 7; ++f)
            {
                const auto n = places[p][(size_t) f]->getValue();
                const auto shown = f < 2 ? (n >= 0.5f ? 1.0f : 0.0f) : f == 5 ? 1.0f + std::floor (n * 126.0f + 0.5f)
                                                                              : n;
                if (shown != units[f])
                    return false;
            }
        }
        return true;
    };
    pumpUntil (alike);
}

TEST_F (VoiceParameters, HostChangesReachTheVoicesInTheBlockWithoutAllocating)
{
    processor.removeListener (&ear); // it keeps what it hears
    processor.getEngine().addVoice();

    juce::AudioBuffer<float> audio (1, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    processor.processBlock (audio, midi);

    for (int block = 0; block < 64; ++block)
    {
        midi.clear();
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost ((float) ((block + p->getParameterIndex()) % 5) / 4.0f);

        AllocationCount::armedThread = std::this_thread::get_id();
        processor.processBlock (audio, midi);
        AllocationCount::armedThread = std::thread::id();
    }

    EXPECT_EQ (AllocationCount::count.load(), 0);

    // The last block's values reached both voices.
    for (int place = 0; place < 2; ++place)
    {
        const auto expected = (float) ((63 + indexOf ("Voice " + juce::String (place + 1) + " humanize")) % 5) / 4.0f;
        EXPECT_EQ (voice (place).humanize, expected);
    }
}

TEST_F (VoiceParameters, AHostChangeIsInAStateSavedRightAfterIt)
{
    // Neither a block nor the sync runs between a change and its save; the last row is
    // a mute set off and saved in the same instant, after it was saved on.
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
        { "Voice 1 lock", 0.25f, "lock", 0.25 },
        { "Voice 1 solo", 0.7f, "isSolo", true },
        { "Voice 1 mute", 0.0f, "isMuted", false },
    };
    for (const auto& c : cases)
    {
        setFromHost (c.name, c.value);
        EXPECT_EQ (savedVoices()[0].getProperty (c.key, {}), c.saved) << c.name << " at " << c.value;
    }

    // A change the host made on a thread of its own (its audio thread, say) is as
    // much in a save on the message thread that comes after it.
    std::thread ([&]
                 { setFromHost ("Voice 1 gate", 0.375f); })
        .join();
    EXPECT_EQ (savedVoices()[0].getProperty ("gateProbability", {}), juce::var (0.375));
    EXPECT_EQ (changes.count, 0) << "the editor hears of it from the sync, on the message thread";
    pumpUntil ([&]
               { return changes.count > 0; });
}

TEST_F (VoiceParameters, EveryParameterComesBackFromAStateSavedRightAfterTheHostMovedThem)
{
    // As the plugin world's validator checks it: the host moves every parameter (those
    // of the 15 empty places too) and saves at once; then it sets each parameter anew
    // and restores that state, and the parameter must show what the state holds.
    std::mt19937 rng (5);
    const auto any = [&]
    { return (float) (rng() % 1001) / 1000.0f; };

    auto& all = processor.getParameters();
    ASSERT_EQ (all.size(), 16 * 7);
    std::vector<float> moved;
    for (auto* p : all)
    {
        moved.push_back (any());
        p->setValueNotifyingHost (moved.back());
    }
    const auto saved = save();

    // Voice 1 holds what the host set, a toggle on or off and a velocity on its step; a
    // place without a voice holds what a new voice holds.
    const auto shown = [&] (int index)
    {
        const auto v = moved[(size_t) index];
        if (index >= 7)
            return all[index]->getDefaultValue();
        if (index < 2)
            return v >= 0.5f ? 1.0f : 0.0f;
        if (index == 5)
            return std::floor (v * 126.0f + 0.5f) / 126.0f;
        return v;
    };

    for (int i = 0; i < all.size(); ++i)
    {
        all[i]->setValueNotifyingHost (any());
        restore (saved);
        for (int j : { i, (i + 50) % all.size() })
            EXPECT_NEAR (all[j]->getValue(), shown (j), 1.0e-6f) << all[j]->getName (100) << " after setting " << all[i]->getName (100);
    }

    // Nothing the host set before a restore reaches a voice after it (the sync would
    // carry it there), and the state is the one restored.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (save() == saved);
}

TEST_F (VoiceParameters, AHostChangeMadeBeforeARestoreReachesNoVoiceOfTheRestoredSet)
{
    // The host mutes voice 1 and restores a state in which it plays; the audio thread's
    // block falls inside the restore, after the set is replaced (played here by the
    // session's own notice of it). A state that is not a set keeps the change.
    const auto playing = save();
    setFromHost ("Voice 1 mute", 1.0f);

    struct BlockInside : PelmoraSession::Listener
    {
        std::function<void()> block;
        void setReplaced() override { block(); }
    } inside;
    inside.block = [this]
    { processBlock(); };
    processor.getSession().addListener (&inside);
    restore (playing);
    processor.getSession().removeListener (&inside);

    EXPECT_FALSE (voice (0).isMuted);
    EXPECT_EQ (parameter ("Voice 1 mute").getValue(), 0.0f);
    processBlock();
    EXPECT_FALSE (voice (0).isMuted);

    setFromHost ("Voice 1 mute", 1.0f);
    const juce::String notASet ("{ not a set");
    processor.setStateInformation (notASet.toRawUTF8(), (int) notASet.getNumBytesAsUTF8());
    processBlock();
    EXPECT_TRUE (voice (0).isMuted);
}

namespace
{
/** An edit of voice 1's mute, as the editor makes one through the session's undo. */
struct MuteEdit final : juce::UndoableAction
{
    MuteEdit (SequencerEngine& e, bool m)
        : engine (e), muted (m) {}
    bool perform() override { return set (muted); }
    bool undo() override { return set (! muted); }

    bool set (bool on)
    {
        engine.editVoice (0, [on] (Voice& v)
                          { v.isMuted = on; });
        return true;
    }

    SequencerEngine& engine;
    const bool muted;
};
} // namespace

TEST_F (VoiceParameters, TheSyncRestsWhileNothingChangesAndWakesForWhatCanChangeAVoice)
{
    auto& sync = processor.getVoiceParameters();
    auto& session = processor.getSession();
    EXPECT_TRUE (sync.isSyncRunning()) << "it takes a first look at the voices";
    ASSERT_TRUE (syncRests());

    // A host change on a thread of the host's own (its audio thread, say) wakes
    // nothing there: the next block carries it, and the sync rests on.
    std::thread ([&]
                 { setFromHost ("Voice 1 velocity", 39.0f / 126.0f); })
        .join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (sync.isSyncRunning());
    processBlock();
    EXPECT_EQ (voice (0).velocity, 40);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_FALSE (sync.isSyncRunning());

    PelmoraProcessor other;
    other.getEngine().editVoice (0, [] (Voice& v)
                                 { v.humanize = 0.75f; });
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);

    // Each of these wakes it, at once on the message thread, a moment later from
    // another; it shows or delivers what changed, then rests again.
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    const Case cases[] = {
        { "an edit", [&]
          { session.performEdit (new MuteEdit (processor.getEngine(), true), {}); },
          [&]
          { return parameter ("Voice 1 mute").getValue() == 1.0f; } },
        { "its undo", [&]
          { session.undo(); },
          [&]
          { return parameter ("Voice 1 mute").getValue() == 0.0f; } },
        { "a host change on the message thread", [&]
          { setFromHost ("Voice 1 solo", 1.0f); },
          [&]
          { return voice (0).isSolo; } }, // no block runs: only the sync brings it
        { "a restore", [&]
          { restore (otherState); },
          [&]
          { return parameter ("Voice 1 humanize").getValue() == 0.75f; } },
        { "a restore on a thread of the host's", [&]
          { std::thread ([&]
                         { restore (save()); })
                .join(); },
          [&]
          { return true; } },
    };
    for (const auto& c : cases)
    {
        c.change();
        if (! sync.isSyncRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (sync.isSyncRunning()) << c.what;
        pumpUntil (c.shown);
        EXPECT_TRUE (syncRests()) << c.what;
    }
}
