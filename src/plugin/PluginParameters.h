#pragma once

#include "engine/SequencerEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/**
    The plugin's host parameters: for each of the 16 voice places, the voice's mute,
    solo, lock, mutation, gate (its gate probability), velocity and humanize, named
    "Voice 3 lock" and identified as "voice3_lock" (places counted from 1), so that a
    project's automation finds them again. The list is fixed: a place without a voice
    keeps its parameters, which do nothing.

    Values are shown as the voice's row shows them: mute and solo as toggles, velocity
    1..127, the probabilities and humanize as whole percent.

    Both ways:
    - A host change (on any thread, the audio thread too) only stores the value and
      marks it; `applyHostChangesUnlocked` carries the marked ones to the voices, in
      `processBlock` before the block's steps and on the message thread's sync (for a
      host that changes parameters while no block is processed). A change of a place
      without a voice is dropped, so it never overwrites a voice that comes there.
    - A change of a voice made by anyone else (the editor, a Load, a restored state) is
      shown to the host by a message-thread timer that compares the voices with the
      parameters; it sets each differing parameter inside a change gesture. A value
      the host set is compared as the voice holds it, so it is never sent back.
    - That sync runs only while it may have work: `wake` starts it (for a change of the
      set, a restore, an open editor, and a host change made on the message thread),
      and it stops itself once it has found nothing to show and nothing to deliver for
      `restingAfterIdleTicks` ticks in a row. A host change on any other thread never
      wakes it, so that the audio thread makes no system call and takes no lock for
      it: the next block carries the change to the voices, or a save does.
    - A save first carries every host change the plugin has been given to the voices
      (`flushHostChanges`), so a change made just before it is in the state. After a
      restore each parameter shows exactly what the state holds (a toggle 0 or 1, a
      velocity on its step), and a place without a voice shows the defaults.
    - After a host change has reached the voices, `voicesChanged` gets a change message
      on the message thread, from the sync's next tick while it runs (it always does
      while an editor is open), else from its next wake.
*/
class PluginParameters : private juce::Timer
    , private juce::AsyncUpdater
{
public:
    enum class Field
    {
        mute,
        solo,
        lock,
        mutation,
        gate,
        velocity,
        humanize
    };
    static constexpr int numFields = 7;
    static constexpr int numPlaces = SequencerEngine::maxVoices;

    /** The sync's rate, and the ticks in a row without work after which it rests. */
    static constexpr int syncHz = 30;
    static constexpr int restingAfterIdleTicks = syncHz;

    /** Adds the 16 x 7 parameters to `processor` (place by place, in the order of
        Field) with the values of the engine's voices, and starts the sync. The engine
        and the broadcaster must outlive this object. From the processor's constructor,
        on the thread the host makes the plugin on.
    */
    PluginParameters (juce::AudioProcessor& processor, SequencerEngine& engine, juce::ChangeBroadcaster& voicesChanged);
    ~PluginParameters() override;

    /** Carries the host's changes since the last call to the voices; drops those of
        places without a voice, or whose voice came after the last call. True when a
        voice changed. Allocates nothing, waits for nothing. Caller holds engineLock;
        the audio thread (or the message thread's sync).
    */
    bool applyHostChangesUnlocked() noexcept;

    /** Holds the host's changes back from the voices, in blocks and in the sync, until
        releaseHostChanges: from before a restore replaces the voices to after
        showVoices, so that no block carries a change made for the set before to the
        restored one. Waits for nothing. The thread restoring the state.
    */
    void holdHostChanges() noexcept;

    /** Ends a holdHostChanges: the changes still marked (none after showVoices but
        those the host made since) reach the voices with the next block.
    */
    void releaseHostChanges() noexcept;

    /** Sets every parameter exactly to its voice's value now, and to the default at a
        place without a voice, and drops the host's changes not yet applied (those
        held back too): for a set that has just replaced the voices (a restored
        state). No gesture: it is the host's own action. Takes engineLock. Message
        thread (or the host's thread restoring the state).
    */
    void showVoices();

    /** Carries the host's changes not yet applied to the voices now, as a block does:
        before a save, so that a change the host made before it is in the state, even
        where no block or sync has run since. Takes engineLock. The thread the host
        saves on (its message thread, or another that is not its audio thread).
    */
    void flushHostChanges();

    /** Starts the sync if it rests, and keeps it running for another while: for
        anything that may have changed a voice or may need the host's changes
        delivered (an edit, a load, an open editor's tick). Any thread but the audio
        thread: from another, the message thread starts it a moment later.
    */
    void wake();

    /** Whether the sync runs now. Message thread. */
    bool isSyncRunning() const noexcept { return isTimerRunning(); }

    /** The id and name of a parameter: "voice3_lock", "Voice 3 lock". */
    static juce::String idOf (int place, Field field);
    static juce::String nameOf (int place, Field field);

private:
    class Parameter;

    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** Starts the timer unless it runs; notes this thread as the message thread. */
    void wakeOnMessageThread();

    /** From a parameter's setValue, on any thread: wakes the sync where it is the
        message thread. A comparison of thread ids only, so the audio thread pays
        neither a lock nor a system call.
    */
    void hostChanged() noexcept;

    enum class Show
    {
        changes, // the places with a voice, compared as the voice holds the value, in gestures
        exactly // every place, each parameter at exactly its value, without gestures
    };

    /** Applies the host's changes, compares the voices with the parameters and sets
        those that differ; a parameter with a host change not yet applied is left alone.
        True when it applied a host change or showed a voice's value.
    */
    bool sync (Show how);

    SequencerEngine& engine;
    juce::ChangeBroadcaster& voicesChanged;
    std::array<std::array<Parameter*, numFields>, numPlaces> parameters {};

    std::atomic<bool> anyHostChange { false }; // set after a parameter's own mark
    std::atomic<int> restoresUnderway { 0 }; // while above 0, host changes stay marked
    int placesSeen = 0; // voices at the last apply or sync; guarded by engineLock
    std::atomic<bool> voicesChangedByHost { false };
    std::atomic<int> idleTicks { 0 }; // sync ticks in a row without work
    // The thread the sync last ran on or was woken from (the message thread); a host
    // change on it wakes the sync. Compared without MessageManager's lock.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    // One sync at a time (the timer and a restore may meet), and none while this ends.
    juce::CriticalSection syncLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginParameters)
};
