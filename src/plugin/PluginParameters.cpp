#include "PluginParameters.h"

#include <cmath>

namespace
{
using Field = PluginParameters::Field;

enum class Kind
{
    toggle,
    percent,
    velocity
};

struct FieldInfo
{
    const char* name; // in the parameter's id and its name
    Kind kind;
};

// In the order of Field.
constexpr FieldInfo fields[PluginParameters::numFields] = {
    { "mute", Kind::toggle },
    { "solo", Kind::toggle },
    { "lock", Kind::percent },
    { "mutation", Kind::percent },
    { "gate", Kind::percent },
    { "velocity", Kind::velocity },
    { "humanize", Kind::percent },
};

const FieldInfo& infoOf (Field f) noexcept { return fields[(size_t) f]; }

/** A normalised parameter value as the voice holds it: 0 or 1, 0..1, or 1..127. */
float unitsOf (Kind kind, float normalised) noexcept
{
    const auto n = juce::jlimit (0.0f, 1.0f, normalised);
    switch (kind)
    {
        case Kind::toggle:
            return n >= 0.5f ? 1.0f : 0.0f;
        case Kind::velocity:
            return 1.0f + std::floor (n * 126.0f + 0.5f);
        case Kind::percent:
            break;
    }
    return n;
}

float normalisedOf (Kind kind, float units) noexcept
{
    return kind == Kind::velocity ? (units - 1.0f) / 126.0f : units;
}

float readVoice (const Voice& v, Field f) noexcept
{
    switch (f)
    {
        case Field::mute:
            return v.isMuted ? 1.0f : 0.0f;
        case Field::solo:
            return v.isSolo ? 1.0f : 0.0f;
        case Field::lock:
            return v.lock;
        case Field::mutation:
            return v.mutation;
        case Field::gate:
            return v.gateProbability;
        case Field::velocity:
            return (float) v.velocity;
        case Field::humanize:
            return v.humanize;
    }
    return 0.0f;
}

/** Stores a value in the voice's units; true when the voice changed. */
bool writeVoice (Voice& v, Field f, float units) noexcept
{
    if (readVoice (v, f) == units)
        return false;

    switch (f)
    {
        case Field::mute:
            v.isMuted = units > 0.5f;
            break;
        case Field::solo:
            v.isSolo = units > 0.5f;
            break;
        case Field::lock:
            v.lock = units;
            break;
        case Field::mutation:
            v.mutation = units;
            break;
        case Field::gate:
            v.gateProbability = units;
            break;
        case Field::velocity:
            v.velocity = (int) units;
            break;
        case Field::humanize:
            v.humanize = units;
            break;
    }
    return true;
}

float defaultUnitsOf (Field f)
{
    return readVoice (Voice(), f);
}
} // namespace

//==============================================================================
/**
    One voice parameter. The host's `setValue` (any thread) stores the value in an
    atomic and marks it as the host's change, unless it is the value the plugin is
    writing itself (`setFromVoice`) or the value it had; then it tells the owner,
    which wakes the sync where that is the message thread.
*/
class PluginParameters::Parameter final : public juce::RangedAudioParameter
{
public:
    Parameter (int place, Field f, float initialUnits, PluginParameters& ownerToTell)
        : juce::RangedAudioParameter (juce::ParameterID { idOf (place, f), 1 },
                                      nameOf (place, f),
                                      juce::AudioProcessorParameterWithIDAttributes().withLabel (infoOf (f).kind == Kind::percent ? "%" : ""))
        , kind (infoOf (f).kind)
        , defaultValue (normalisedOf (kind, defaultUnitsOf (f)))
        , value (normalisedOf (kind, initialUnits))
        , owner (ownerToTell)
    {
    }

    float getValue() const override { return value.load(); }

    void setValue (float newValue) override
    {
        if (std::isnan (newValue))
            return;

        const auto v = juce::jlimit (0.0f, 1.0f, newValue);
        const auto previous = value.exchange (v);
        const auto own = ownValue.exchange (noValue) == v;

        if (! own && v != previous)
        {
            hostChange.store (true);
            owner.anyHostChange.store (true);
            owner.hostChanged();
        }
    }

    /** The value as the voice holds it. */
    float units() const noexcept { return unitsOf (kind, value.load()); }

    /** True when the parameter shows a voice's value (its units): as the voice holds
        it, or exactly (a toggle at 0 or 1, a velocity on its step).
    */
    bool shows (float voiceUnits, bool exactly) const noexcept
    {
        return exactly ? value.load() == normalisedOf (kind, voiceUnits) : units() == voiceUnits;
    }

    bool hasHostChange() const noexcept { return hostChange.load(); }

    /** True once per host change. */
    bool takeHostChange() noexcept { return hostChange.load() && hostChange.exchange (false); }

    /** Shows a voice's value (its units) to the host, as a change that is not the
        host's own. Message thread.
    */
    void setFromVoice (float voiceUnits, bool withGesture)
    {
        const auto v = normalisedOf (kind, voiceUnits);
        ownValue.store (v);

        if (withGesture)
            beginChangeGesture();
        setValueNotifyingHost (v);
        if (withGesture)
            endChangeGesture();
    }

    float getDefaultValue() const override { return defaultValue; }

    const juce::NormalisableRange<float>& getNormalisableRange() const override
    {
        static const juce::NormalisableRange<float> toggleRange { 0.0f, 1.0f, 1.0f };
        static const juce::NormalisableRange<float> percentRange { 0.0f, 100.0f };
        static const juce::NormalisableRange<float> velocityRange { 1.0f, 127.0f, 1.0f };
        return kind == Kind::toggle ? toggleRange : kind == Kind::percent ? percentRange
                                                                          : velocityRange;
    }

    int getNumSteps() const override
    {
        if (kind == Kind::toggle)
            return 2;
        if (kind == Kind::velocity)
            return 127;
        return juce::AudioProcessor::getDefaultNumParameterSteps();
    }

    // Velocity is not declared discrete, though it moves in whole steps: an LV2 host
    // would list a discrete parameter's 127 values as named choices. Its range's step of
    // 1 over whole bounds makes its LV2 port an integer one.
    bool isDiscrete() const override { return kind == Kind::toggle; }
    bool isBoolean() const override { return kind == Kind::toggle; }

    juce::String getText (float normalised, int) const override
    {
        const auto u = unitsOf (kind, normalised);
        switch (kind)
        {
            case Kind::toggle:
                return u > 0.5f ? "On" : "Off";
            case Kind::velocity:
                return juce::String ((int) u);
            case Kind::percent:
                break;
        }
        return juce::String ((int) (u * 100.0f)); // whole percent, as the voice's row shows it
    }

    float getValueForText (const juce::String& text) const override
    {
        const auto t = text.trim();
        switch (kind)
        {
            case Kind::toggle:
                return t.equalsIgnoreCase ("on") || t.equalsIgnoreCase ("true") || t.equalsIgnoreCase ("yes")
                               || t.getIntValue() != 0
                           ? 1.0f
                           : 0.0f;
            case Kind::velocity:
                return normalisedOf (kind, juce::jlimit (1.0f, 127.0f, std::round (t.getFloatValue())));
            case Kind::percent:
                break;
        }
        return juce::jlimit (0.0f, 1.0f, t.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / 100.0f);
    }

private:
    static constexpr float noValue = -1.0f;

    const Kind kind;
    const float defaultValue;
    std::atomic<float> value;
    std::atomic<float> ownValue { noValue };
    std::atomic<bool> hostChange { false };
    PluginParameters& owner;
};

//==============================================================================
PluginParameters::PluginParameters (juce::AudioProcessor& processor, SequencerEngine& e, juce::ChangeBroadcaster& changed)
    : engine (e)
    , voicesChanged (changed)
{
    std::vector<Voice> voices;
    {
        const juce::ScopedLock sl (engine.engineLock);
        voices = engine.voices;
        placesSeen = (int) juce::jmin (voices.size(), (size_t) numPlaces);
    }

    for (int p = 0; p < numPlaces; ++p)
    {
        for (int f = 0; f < numFields; ++f)
        {
            const auto field = (Field) f;
            const auto units = p < placesSeen ? readVoice (voices[(size_t) p], field) : defaultUnitsOf (field);
            auto parameter = std::make_unique<Parameter> (p, field, units, *this);
            parameters[(size_t) p][(size_t) f] = parameter.get();
            processor.addParameter (parameter.release());
        }
    }

    // For the host's first look, and for whatever the plugin's first moments change
    // before a session change or an editor wakes it. It rests on its own.
    wake();
}

PluginParameters::~PluginParameters()
{
    cancelPendingUpdate();
    stopTimer();

    // A host may end the plugin on a thread of its own while the plugin's message
    // thread is inside the timer's callback: wait for it to leave.
    const juce::ScopedLock waitForTheSync (syncLock);
}

juce::String PluginParameters::idOf (int place, Field field)
{
    return "voice" + juce::String (place + 1) + "_" + infoOf (field).name;
}

juce::String PluginParameters::nameOf (int place, Field field)
{
    return "Voice " + juce::String (place + 1) + " " + infoOf (field).name;
}

bool PluginParameters::applyHostChangesUnlocked() noexcept
{
    const auto numVoices = (int) juce::jmin (engine.voices.size(), (size_t) numPlaces);
    const auto known = juce::jmin (numVoices, placesSeen);
    placesSeen = numVoices;

    if (restoresUnderway.load() > 0 || ! anyHostChange.exchange (false))
        return false;

    auto changed = false;
    for (int p = 0; p < numPlaces; ++p)
    {
        for (int f = 0; f < numFields; ++f)
        {
            auto& parameter = *parameters[(size_t) p][(size_t) f];

            // A place without a voice, or whose voice came since the last look, drops
            // the change: the sync then shows the voice's own value there.
            if (parameter.takeHostChange() && p < known)
                changed = writeVoice (engine.voices[(size_t) p], (Field) f, parameter.units()) || changed;
        }
    }

    if (changed)
        voicesChangedByHost.store (true);
    return changed;
}

void PluginParameters::wake()
{
    idleTicks.store (0);

    if (juce::MessageManager::existsAndIsCurrentThread())
        wakeOnMessageThread();
    else
        triggerAsyncUpdate();
}

void PluginParameters::handleAsyncUpdate()
{
    idleTicks.store (0);
    wakeOnMessageThread();
}

void PluginParameters::wakeOnMessageThread()
{
    messageThread.store (juce::Thread::getCurrentThreadId());

    // Not restarted while it runs: a stream of wakes would put its tick off.
    if (! isTimerRunning())
        startTimerHz (syncHz);
}

void PluginParameters::hostChanged() noexcept
{
    if (juce::Thread::getCurrentThreadId() != messageThread.load())
        return; // the next block, or a save, carries it

    // A host change on the message thread: a host's own controls or automation while
    // no block runs, which only the sync carries to the voices (and to an editor).
    idleTicks.store (0);
    wakeOnMessageThread();
}

void PluginParameters::timerCallback()
{
    messageThread.store (juce::Thread::getCurrentThreadId());

    const juce::ScopedLock one (syncLock);
    const auto worked = sync (Show::changes);

    const auto delivered = voicesChangedByHost.exchange (false);
    if (delivered)
        voicesChanged.sendChangeMessage();

    if (worked || delivered)
        idleTicks.store (0);
    else if (idleTicks.fetch_add (1) + 1 >= restingAfterIdleTicks)
        stopTimer(); // a wake from another thread meanwhile starts it again
}

void PluginParameters::holdHostChanges() noexcept
{
    restoresUnderway.fetch_add (1);
}

void PluginParameters::releaseHostChanges() noexcept
{
    restoresUnderway.fetch_sub (1);
}

void PluginParameters::showVoices()
{
    {
        const juce::ScopedLock sl (engine.engineLock);
        anyHostChange.store (false);
        for (auto& place : parameters)
            for (auto* parameter : place)
                parameter->takeHostChange();
        placesSeen = (int) juce::jmin (engine.voices.size(), (size_t) numPlaces);
    }
    sync (Show::exactly);

    // What the host may do right after a restore (a change on the message thread
    // while no block runs) is carried by the sync, as after any other change.
    wake();
}

void PluginParameters::flushHostChanges()
{
    const juce::ScopedLock sl (engine.engineLock);
    applyHostChangesUnlocked();
}

bool PluginParameters::sync (Show how)
{
    const juce::ScopedLock one (syncLock);
    const auto exactly = how == Show::exactly;

    int numVoices = 0;
    std::array<std::array<float, numFields>, numPlaces> units {};
    auto worked = false;
    {
        const juce::ScopedLock sl (engine.engineLock);
        worked = applyHostChangesUnlocked();
        numVoices = placesSeen;
        for (int p = 0; p < numVoices; ++p)
            for (int f = 0; f < numFields; ++f)
                units[(size_t) p][(size_t) f] = readVoice (engine.voices[(size_t) p], (Field) f);
    }

    // A place without a voice holds what a voice that is new holds.
    const auto places = exactly ? numPlaces : numVoices;
    if (places > numVoices)
    {
        const Voice blank;
        for (int p = numVoices; p < places; ++p)
            for (int f = 0; f < numFields; ++f)
                units[(size_t) p][(size_t) f] = readVoice (blank, (Field) f);
    }

    // Outside engineLock: the host may answer at once, on this thread.
    for (int p = 0; p < places; ++p)
    {
        for (int f = 0; f < numFields; ++f)
        {
            auto& parameter = *parameters[(size_t) p][(size_t) f];
            const auto shown = units[(size_t) p][(size_t) f];

            // A host change not yet applied goes to the voice first.
            if (! parameter.hasHostChange() && ! parameter.shows (shown, exactly))
            {
                parameter.setFromVoice (shown, ! exactly);
                worked = true;
            }
        }
    }
    return worked;
}
