/*
 * Implements the voice list's undoable steps as JUCE actions that act on the engine by voice
 * index. Each action keeps copies of the voices it needs to go back and forth, changes the engine,
 * then has the list rebuild its rows if the list still exists. The indices hold as long as steps
 * are undone and redone in the order of the history, since adding or removing a voice shifts the
 * ones after it. `copySettings` and `changedSettings` define together what counts as a setting.
 */
#include "VoiceEdits.h"

#include "VoiceListComponent.h"

#include <array>

namespace VoiceEdits
{
// The note sequence, gate pattern and current step of `to` stay as they are, so undoing a settings
// edit keeps the pattern the voice has by then. `changedSettings` has to cover the same fields: an
// edit of a field missing there would go unrecorded, and a field missing here would not be
// restored by an undo.
void copySettings (const Voice& from, Voice& to)
{
    to.midiDeviceID = from.midiDeviceID;
    to.midiDeviceName = from.midiDeviceName;
    to.midiChannel = from.midiChannel;
    to.active = from.active;
    to.lockToGlobalTempo = from.lockToGlobalTempo;
    to.division = from.division;
    to.sequenceLength = from.sequenceLength;
    to.scale = from.scale;
    to.rootNote = from.rootNote;
    to.octaveMin = from.octaveMin;
    to.octaveMax = from.octaveMax;
    to.lock = from.lock;
    to.mutation = from.mutation;
    to.gateProbability = from.gateProbability;
    to.velocity = from.velocity;
    to.humanize = from.humanize;
    to.isMuted = from.isMuted;
    to.isSolo = from.isSolo;
}

// The list uses the result twice: empty means there is nothing to record, and otherwise it becomes
// part of the edit's gesture text. The device and the octave range each put two fields under one
// name.
juce::String changedSettings (const Voice& a, const Voice& b)
{
    juce::StringArray names;
    const auto check = [&names] (bool differs, const char* name)
    {
        if (differs)
            names.add (name);
    };

    check (a.midiDeviceID != b.midiDeviceID || a.midiDeviceName != b.midiDeviceName, "device");
    check (a.midiChannel != b.midiChannel, "channel");
    check (a.active != b.active, "active");
    check (a.lockToGlobalTempo != b.lockToGlobalTempo, "lockToGlobalTempo");
    check (a.division != b.division, "division");
    check (a.sequenceLength != b.sequenceLength, "length");
    check (a.scale != b.scale, "scale");
    check (a.rootNote != b.rootNote, "root");
    check (a.octaveMin != b.octaveMin || a.octaveMax != b.octaveMax, "octaves");
    check (a.lock != b.lock, "lock");
    check (a.mutation != b.mutation, "mutation");
    check (a.gateProbability != b.gateProbability, "gate");
    check (a.velocity != b.velocity, "velocity");
    check (a.humanize != b.humanize, "humanize");
    check (a.isMuted != b.isMuted, "mute");
    check (a.isSolo != b.isSolo, "solo");
    return names.joinIntoString (" ");
}

int lowestFreeChannel (const std::vector<Voice>& voices)
{
    // Has 17 slots so that a channel number is its own index; slot 0 is not looked at. With 1, 2
    // and 4 taken, the search returns 3. Channels outside the array are ignored.
    std::array<bool, 17> taken {};
    for (const auto& v : voices)
        if (juce::isPositiveAndBelow (v.midiChannel, (int) taken.size()))
            taken[(size_t) v.midiChannel] = true;

    for (int channel = 1; channel <= 16; ++channel)
        if (! taken[(size_t) channel])
            return channel;
    return 1;
}

namespace
{
    /** What every edit holds: the engine, and the list to rebuild while it exists.
        The steps live in the session's undo history, which may outlast the list
        (a plugin's editor is closed while its processor goes on).
    */
    struct ListEdit : public juce::UndoableAction
    {
        explicit ListEdit (VoiceListComponent& l)
            : engine (l.getEngine()), list (&l) {}

        void refreshRows()
        {
            if (auto* l = list.getComponent())
                l->refreshVoiceRows();
        }

        // The engine is held by plain reference and must outlive the edit, whereas the pointer to
        // the list turns null when the list is deleted.
        SequencerEngine& engine;
        juce::Component::SafePointer<VoiceListComponent> list;
    };

    struct SettingsEdit : public ListEdit
    {
        SettingsEdit (VoiceListComponent& l, int i, const Voice& b, const Voice& a)
            : ListEdit (l), index (i), before (b), after (a)
        {
        }

        bool perform() override
        {
            // Reads and clears the flag in one go: the first call just records the row's own
            // change, and each later call is a redo that has to apply `after`.
            if (std::exchange (madeByTheRow, false))
                return true;
            return apply (after);
        }

        bool undo() override { return apply (before); }

        // Shared by undo and redo. The stored voices are whole copies, but just their settings are
        // written back.
        bool apply (const Voice& settings)
        {
            engine.editVoice (index, [&settings] (Voice& v)
                              { copySettings (settings, v); });
            refreshRows();
            return true;
        }

        const int index;
        const Voice before, after;
        bool madeByTheRow = true;
    };

    struct AddVoice : public ListEdit
    {
        explicit AddVoice (VoiceListComponent& l)
            : ListEdit (l), onFreeChannel (l.addedVoicesTakeAFreeChannel()) {}

        bool perform() override
        {
            {
                const juce::ScopedLock sl (engine.engineLock);
                if ((int) engine.voices.size() >= SequencerEngine::maxVoices)
                    return false;
                // The new voice goes at the end, so its index is the count before the add; `undo`
                // removes it by this index.
                index = (int) engine.voices.size();
            }

            // On a redo, `added` holds the voice as the last undo found it, so its pattern and
            // channel come back instead of a fresh default voice.
            if (added.has_value())
            {
                engine.insertVoice (index, *added);
            }
            else
            {
                // Held across the add, so that no step of the new voice goes out
                // before it has its channel.
                const juce::ScopedLock sl (engine.engineLock);
                // Chosen before the add, or the new voice's own default channel would count as
                // taken. 0 means that the channel stays as `addVoice` sets it.
                const auto channel = onFreeChannel ? lowestFreeChannel (engine.voices) : 0;
                engine.addVoice();
                // No growth means that the engine added nothing; returning false reports that to
                // whoever performs the action, and JUCE's undo manager then does not record it.
                if ((int) engine.voices.size() <= index)
                    return false;
                if (channel > 0)
                    engine.voices.back().midiChannel = channel;
                added = engine.voices.back();
            }

            refreshRows();
            return true;
        }

        bool undo() override
        {
            {
                const juce::ScopedLock sl (engine.engineLock);
                if (juce::isPositiveAndBelow (index, (int) engine.voices.size()))
                    added = engine.voices[(size_t) index]; // as it was played up to now
            }

            engine.removeVoice (index);
            refreshRows();
            return true;
        }

        const bool onFreeChannel;
        int index = -1;
        std::optional<Voice> added;
    };

    struct RemoveVoice : public ListEdit
    {
        RemoveVoice (VoiceListComponent& l, int i)
            : ListEdit (l), index (i) {}

        bool perform() override
        {
            bool refused = false;
            {
                const juce::ScopedLock sl (engine.engineLock);
                // Checked under the same lock as the copy below, so the index is still valid when
                // the voice is read.
                refused = ! juce::isPositiveAndBelow (index, (int) engine.voices.size()) || engine.voices.size() <= 1;
                // Copied on every perform, not once at construction, so a redo saves the voice
                // with its latest pattern for the next undo.
                if (! refused)
                    removed = engine.voices[(size_t) index];
            }

            if (refused)
            {
                refreshRows();
                return false; // the last voice stays
            }

            engine.removeVoice (index);
            refreshRows();
            return true;
        }

        bool undo() override
        {
            engine.insertVoice (index, removed);
            refreshRows();
            return true;
        }

        const int index;
        Voice removed;
    };
} // namespace

// These functions return a raw pointer because JUCE's undo manager takes ownership of the action
// it performs. A caller without one has to delete the action itself.
juce::UndoableAction* settingsEdit (VoiceListComponent& list, int index, const Voice& before, const Voice& after)
{
    return new SettingsEdit (list, index, before, after);
}

juce::UndoableAction* addVoice (VoiceListComponent& list)
{
    return new AddVoice (list);
}

juce::UndoableAction* removeVoice (VoiceListComponent& list, int index)
{
    return new RemoveVoice (list, index);
}
} // namespace VoiceEdits
