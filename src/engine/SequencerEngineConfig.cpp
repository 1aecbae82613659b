// The configuration document of SequencerEngine: the whole set as one JSON value.

#include "SequencerEngine.h"

#include <cfloat>
#include <cmath>

namespace
{
    /** An integer as the framework reads one (truncated toward zero), clamped to low..high.
        A double is clamped while still a double, so a huge or non-finite number never
        reaches an int conversion; NaN reads as 0.
    */
    int readInt (const juce::var& value, int low, int high)
    {
        if (value.isDouble())
        {
            const auto d = (double) value;
            return (int) juce::jlimit ((double) low, (double) high, std::isnan (d) ? 0.0 : d);
        }

        return (int) juce::jlimit ((juce::int64) low, (juce::int64) high, (juce::int64) value);
    }

    /** A value as text. A number that is not finite reads as no text: the framework
        would convert it to an integer on the way, which is undefined for NaN and infinity.
    */
    juce::String textOf (const juce::var& value)
    {
        if (value.isDouble() && ! std::isfinite ((double) value))
            return {};
        return value.toString();
    }

    /** A fraction clamped to 0..1; NaN leaves the field as it was. */
    void readUnit (const juce::var& value, float& field)
    {
        const auto d = (double) value;
        if (! std::isnan (d))
            field = (float) juce::jlimit (0.0, 1.0, d);
    }

    /** The clock source as a set names it. */
    const char* clockSourceName (SequencerEngine::ClockSource source)
    {
        switch (source)
        {
            case SequencerEngine::ClockSource::MidiClock: return "midiClock";
            case SequencerEngine::ClockSource::Link:      return "link";
            case SequencerEngine::ClockSource::Internal:  break;
        }
        return "internal";
    }

    std::optional<SequencerEngine::ClockSource> clockSourceNamed (const juce::var& value)
    {
        if (! value.isString())
            return {};

        const auto name = value.toString();
        if (name == "internal")  return SequencerEngine::ClockSource::Internal;
        if (name == "midiClock") return SequencerEngine::ClockSource::MidiClock;
        if (name == "link")      return SequencerEngine::ClockSource::Link;
        return {};
    }

    juce::var toVar (const Voice& v)
    {
        juce::Array<juce::var> sequence, gates;
        for (auto note : v.sequence)
            sequence.add (note);
        for (auto gate : v.gatePattern)
            gates.add ((bool) gate);

        auto* o = new juce::DynamicObject();
        o->setProperty ("midiDeviceID", v.midiDeviceID);
        o->setProperty ("midiDeviceName", v.midiDeviceName);
        o->setProperty ("midiChannel", v.midiChannel);
        o->setProperty ("active", v.active);
        o->setProperty ("lockToGlobalTempo", v.lockToGlobalTempo);
        o->setProperty ("division", v.division);
        o->setProperty ("sequenceLength", v.sequenceLength);
        o->setProperty ("scale", v.scale);
        o->setProperty ("rootNote", v.rootNote);
        o->setProperty ("octaveMin", v.octaveMin);
        o->setProperty ("octaveMax", v.octaveMax);
        o->setProperty ("lock", (double) v.lock);
        o->setProperty ("mutation", (double) v.mutation);
        o->setProperty ("gateProbability", (double) v.gateProbability);
        o->setProperty ("velocity", v.velocity);
        o->setProperty ("humanize", (double) v.humanize);
        o->setProperty ("isMuted", v.isMuted);
        o->setProperty ("isSolo", v.isSolo);
        o->setProperty ("sequence", sequence);
        o->setProperty ("gatePattern", gates);
        return juce::var (o);
    }

    /** A voice from one element of "voices": defaults for whatever is missing or unusable. */
    Voice voiceFrom (const juce::var& element)
    {
        Voice v;

        auto* o = element.getDynamicObject();
        if (o == nullptr)
            return v;

        const auto has = [o] (const char* key) { return o->hasProperty (key); };
        const auto get = [o] (const char* key) { return o->getProperty (key); };

        // These four are read whether present or not.
        v.midiDeviceID = textOf (get ("midiDeviceID"));
        v.midiDeviceName = textOf (get ("midiDeviceName"));
        v.midiChannel = readInt (get ("midiChannel"), 1, 16);
        v.active = (bool) get ("active");

        if (has ("lockToGlobalTempo"))  v.lockToGlobalTempo = (bool) get ("lockToGlobalTempo");
        if (has ("division"))           v.division = readInt (get ("division"), 0, 5);
        if (has ("sequenceLength"))     v.sequenceLength = readInt (get ("sequenceLength"), 1, Voice::patternCapacity);
        if (has ("scale"))              v.scale = readInt (get ("scale"), 0, 15);
        if (has ("rootNote"))           v.rootNote = readInt (get ("rootNote"), 0, 11);
        if (has ("octaveMin"))          v.octaveMin = readInt (get ("octaveMin"), 0, 8);
        if (has ("octaveMax"))          v.octaveMax = readInt (get ("octaveMax"), 0, 8);
        if (has ("lock"))               readUnit (get ("lock"), v.lock);
        if (has ("mutation"))           readUnit (get ("mutation"), v.mutation);
        if (has ("gateProbability"))    readUnit (get ("gateProbability"), v.gateProbability);
        if (has ("velocity"))           v.velocity = readInt (get ("velocity"), 1, 127);
        if (has ("humanize"))           readUnit (get ("humanize"), v.humanize);
        if (has ("isMuted"))            v.isMuted = (bool) get ("isMuted");
        if (has ("isSolo"))             v.isSolo = (bool) get ("isSolo");

        if (v.octaveMax < v.octaveMin)
            std::swap (v.octaveMin, v.octaveMax);

        if (auto* notes = get ("sequence").getArray())
        {
            const auto n = juce::jmin (notes->size(), Voice::patternCapacity);
            for (int i = 0; i < Voice::patternCapacity; ++i)
                v.sequence[(size_t) i] = i < n ? readInt (notes->getReference (i), 0, 127) : 60;
        }

        if (auto* gates = get ("gatePattern").getArray())
        {
            const auto n = juce::jmin (gates->size(), Voice::patternCapacity);
            for (int i = 0; i < Voice::patternCapacity; ++i)
                v.gatePattern[(size_t) i] = i < n ? (bool) gates->getReference (i) : true;
        }

        return v;
    }
}

//==============================================================================
juce::var SequencerEngine::toJSON() const
{
    // The voices and values are copied under the lock and turned into their document
    // after it, so a thread that plays them (a plugin host's audio thread) waits for the
    // copy only. The copies' storage is made before the lock is taken.
    std::vector<Voice> voiceCopies ((size_t) maxVoices);
    size_t numVoices = 0;
    double tempoValue = 0.0, syncValue = 0.0;
    auto source = ClockSource::Internal;
    juce::MidiDeviceInfo input;
    bool startStopSync = false;
    juce::var clockOutputs;
    {
        const juce::ScopedLock sl (engineLock);
        numVoices = juce::jmin (voices.size(), voiceCopies.size());
        for (size_t i = 0; i < numVoices; ++i)
            voiceCopies[i] = voices[i]; // the same pattern sizes: into the storage there

        tempoValue = (double) tempo;
        syncValue = (double) syncOffsetMs.load();
        source = chosenClockSource.load();
        if (source == ClockSource::MidiClock)
            input = clockInput;
        startStopSync = linkStartStopSync.load();
        clockOutputs = clockOutput.toVar();
    }
    voiceCopies.resize (numVoices);

    auto* globals = new juce::DynamicObject();
    globals->setProperty ("tempo", tempoValue);
    globals->setProperty ("syncOffsetMs", syncValue);
    globals->setProperty ("clockSource", clockSourceName (source));
    if (source == ClockSource::MidiClock && input.identifier.isNotEmpty())
    {
        // Optional: older sets name the clock source only.
        auto* inputObject = new juce::DynamicObject();
        inputObject->setProperty ("midiDeviceID", input.identifier);
        inputObject->setProperty ("midiDeviceName", input.name);
        globals->setProperty ("clockInput", juce::var (inputObject));
    }
    globals->setProperty ("linkStartStopSync", startStopSync);
    if (! clockOutputs.isVoid())
        globals->setProperty ("clockOutputs", clockOutputs); // optional: older sets have none

    juce::Array<juce::var> voiceList;
    for (auto& v : voiceCopies)
        voiceList.add (toVar (v));

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", "1.1");
    root->setProperty ("globalParameters", juce::var (globals));
    root->setProperty ("voices", voiceList);
    return juce::var (root);
}

void SequencerEngine::fromJSON (const juce::var& document)
{
    auto* root = document.getDynamicObject();
    if (root == nullptr)
        return;

    // The voices and values are read before the lock is taken and only moved in under
    // it, so a thread that plays them waits for the swap only.
    auto* list = root->getProperty ("voices").getArray();
    std::vector<Voice> incoming;
    incoming.reserve ((size_t) maxVoices); // the room `voices` keeps once swapped
    if (list != nullptr)
        for (int i = 0; i < juce::jmin (list->size(), maxVoices); ++i)
            incoming.push_back (voiceFrom (list->getReference (i)));

    auto* globals = root->getProperty ("globalParameters").getDynamicObject();
    std::optional<float> newTempo, newSyncOffset;
    std::optional<ClockSource> newClockSource;
    std::optional<juce::MidiDeviceInfo> newClockInput;
    std::optional<bool> newStartStopSync;
    juce::var newClockOutputs;

    if (globals != nullptr)
    {
        if (globals->hasProperty ("tempo"))
        {
            // Only a positive tempo a float can hold is taken: 0 (also what null and
            // text read as), a negative or an overflowing value would freeze or
            // silence the engine, so the tempo it had stays.
            const auto t = (double) globals->getProperty ("tempo");
            if (t > 0.0 && t <= (double) FLT_MAX && (float) t > 0.0f)
                newTempo = (float) t;
        }

        if (globals->hasProperty ("syncOffsetMs"))
        {
            const auto ms = (double) globals->getProperty ("syncOffsetMs");
            if (! std::isnan (ms))
                newSyncOffset = (float) juce::jlimit (-50.0, 50.0, ms);
        }

        // Both optional: an older set, or a value that is not one of these, leaves the
        // clock as it is.
        newClockSource = clockSourceNamed (globals->getProperty ("clockSource"));

        if (auto* input = globals->getProperty ("clockInput").getDynamicObject())
        {
            const auto id = input->getProperty ("midiDeviceID");
            const auto name = input->getProperty ("midiDeviceName");
            if (id.isString() && id.toString().isNotEmpty())
                newClockInput = juce::MidiDeviceInfo (name.isString() ? name.toString() : juce::String(), id.toString());
        }

        if (const auto sync = globals->getProperty ("linkStartStopSync"); sync.isBool())
            newStartStopSync = (bool) sync;
        // Optional: a set written before there was a clock out sends none.
        newClockOutputs = globals->hasProperty ("clockOutputs") ? globals->getProperty ("clockOutputs")
                                                                : juce::var (juce::Array<juce::var>());
    }

    const juce::ScopedLock sl (engineLock);

    documentClockSource.reset();
    documentClockInput.reset();

    if (globals != nullptr)
    {
        if (newTempo)
            tempo = *newTempo;
        if (newSyncOffset)
            syncOffsetMs = *newSyncOffset;
        documentClockSource = newClockSource;
        if (newClockInput)
        {
            documentClockInput = newClockInput;
            clockInput = *newClockInput;
        }
        if (newStartStopSync)
            linkStartStopSync = *newStartStopSync;
        clockOutput.fromVar (newClockOutputs);
    }

    if (list == nullptr)
        return;

    // The old voices go: none of their notes may keep sounding or come out of the
    // queue later. (Stopped, as the load command leaves the engine, nothing sounds.)
    sendAllNotesOff();

    voices.swap (incoming);
    forEachVoiceVector ([] (auto& vector) { vector.clear(); });

    for (size_t i = 0; i < voices.size(); ++i)
        appendVoiceTiming();

    if (voices.empty())
    {
        voices.emplace_back();
        voices.back().initializeRandomSequence (rng);
        appendVoiceTiming();
    }
}
