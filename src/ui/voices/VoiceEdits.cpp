#include "VoiceEdits.h"

#include "VoiceListComponent.h"

namespace VoiceEdits
{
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

namespace
{
    struct SettingsEdit : public juce::UndoableAction
    {
        SettingsEdit (VoiceListComponent& l, int i, const Voice& b, const Voice& a)
            : list (l), index (i), before (b), after (a)
        {
        }

        bool perform() override
        {
            if (std::exchange (madeByTheRow, false))
                return true;
            return apply (after);
        }

        bool undo() override { return apply (before); }

        bool apply (const Voice& settings)
        {
            list.getEngine().editVoice (index, [&settings] (Voice& v)
                                        { copySettings (settings, v); });
            list.refreshVoiceRows();
            return true;
        }

        VoiceListComponent& list;
        const int index;
        const Voice before, after;
        bool madeByTheRow = true;
    };

    struct AddVoice : public juce::UndoableAction
    {
        explicit AddVoice (VoiceListComponent& l)
            : list (l) {}

        bool perform() override
        {
            auto& engine = list.getEngine();
            {
                const juce::ScopedLock sl (engine.engineLock);
                if ((int) engine.voices.size() >= SequencerEngine::maxVoices)
                    return false;
                index = (int) engine.voices.size();
            }

            if (added.has_value())
            {
                engine.insertVoice (index, *added);
            }
            else
            {
                engine.addVoice();
                const juce::ScopedLock sl (engine.engineLock);
                added = engine.voices.back();
            }

            list.refreshVoiceRows();
            return true;
        }

        bool undo() override
        {
            {
                auto& engine = list.getEngine();
                const juce::ScopedLock sl (engine.engineLock);
                if (juce::isPositiveAndBelow (index, (int) engine.voices.size()))
                    added = engine.voices[(size_t) index]; // as it was played up to now
            }

            list.getEngine().removeVoice (index);
            list.refreshVoiceRows();
            return true;
        }

        VoiceListComponent& list;
        int index = -1;
        std::optional<Voice> added;
    };

    struct RemoveVoice : public juce::UndoableAction
    {
        RemoveVoice (VoiceListComponent& l, int i)
            : list (l), index (i) {}

        bool perform() override
        {
            auto& engine = list.getEngine();
            {
                const juce::ScopedLock sl (engine.engineLock);
                if (! juce::isPositiveAndBelow (index, (int) engine.voices.size()) || engine.voices.size() <= 1)
                {
                    list.refreshVoiceRows();
                    return false; // the last voice stays
                }
                removed = engine.voices[(size_t) index];
            }

            engine.removeVoice (index);
            list.refreshVoiceRows();
            return true;
        }

        bool undo() override
        {
            list.getEngine().insertVoice (index, removed);
            list.refreshVoiceRows();
            return true;
        }

        VoiceListComponent& list;
        const int index;
        Voice removed;
    };
} // namespace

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
