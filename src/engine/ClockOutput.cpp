#include "ClockOutput.h"

#include "SequencerEngine.h"

#include <cmath>

ClockOutput::ClockOutput (MIDIOutputManager& manager) : outputManager (manager) {}

void ClockOutput::send (const Destination& d, juce::uint8 byte)
{
    // Only while the identifier is this target's device: a number another device
    // took gets none of its clock.
    if (! outputManager.openPort (d.identifier, d.name).isNull())
        outputManager.sendMessage (d.identifier, juce::MidiMessage (&byte, 1));
}

void ClockOutput::setDestinations (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    std::vector<Destination> next;

    for (auto& info : outputs)
    {
        if (info.identifier.isEmpty() || (int) next.size() >= maxDestinations)
            continue;
        if (std::any_of (next.begin(), next.end(), [&info] (auto& d) { return isSameDevice ({ d.name, d.identifier }, info); }))
            continue;

        Destination d { info.identifier, info.name, false };
        for (auto& old : destinations)
            if (old.identifier == info.identifier && old.name == info.name)
                d.started = old.started;
        next.push_back (d);
    }

    for (auto& old : destinations)
        if (old.started && ! std::any_of (next.begin(), next.end(), [&old] (auto& d) { return d.identifier == old.identifier && d.name == old.name; }))
            send (old, 0xfc);

    destinations = std::move (next);
    destinationInfo.clear();
    for (auto& d : destinations)
        destinationInfo.add ({ d.name, d.identifier });
}

bool ClockOutput::isSameDevice (const juce::MidiDeviceInfo& a, const juce::MidiDeviceInfo& b)
{
    return a.identifier == b.identifier && (a.name.isEmpty() || b.name.isEmpty() || a.name == b.name);
}

bool ClockOutput::isDestination (const juce::MidiDeviceInfo& device) const
{
    return std::any_of (destinations.begin(), destinations.end(), [&device] (auto& d) { return isSameDevice ({ d.name, d.identifier }, device); });
}

juce::int64 ClockOutput::pulseIndexAt (double t) const
{
    // Held in range as the steps' grid index is: an absurd tempo must not overflow it.
    return SequencerEngine::gridIndexOf ((t - originMs) / periodMs);
}

void ClockOutput::tick (double nowMs, float bpm, double origin)
{
    if (! (bpm > 0.0f) || ! std::isfinite (bpm))
        return;

    const auto period = 60000.0 / ((double) bpm * pulsesPerBeat);

    if (! running || origin != originMs)
    {
        // A new run: its first pulse, right after the Start, is that of the grid
        // position reached (the origin's own when the run starts with the transport).
        running = true;
        originMs = origin;
        periodMs = period;
        lastPulse = juce::jmax ((juce::int64) -1, pulseIndexAt (nowMs) - 1);
    }
    else if (period != periodMs)
    {
        // A tempo change: as the steps do, continue at the next position of the new grid.
        periodMs = period;
        lastPulse = pulseIndexAt (nowMs);
    }

    for (auto& d : destinations)
    {
        if (! d.started)
        {
            send (d, 0xfa);
            d.started = true;
        }
    }

    const auto p = pulseIndexAt (nowMs);
    if (p <= lastPulse)
        return;

    const auto count = juce::jmin ((juce::int64) pulsesPerBeat, p - lastPulse);
    lastPulse = p;

    for (juce::int64 i = 0; i < count; ++i)
        for (auto& d : destinations)
            send (d, 0xf8);
}

void ClockOutput::end()
{
    if (! running)
        return;

    running = false;

    for (auto& d : destinations)
    {
        if (d.started)
            send (d, 0xfc);
        d.started = false;
    }
}

double ClockOutput::nextDueMs() const
{
    if (! running || destinations.empty() || ! (periodMs > 0.0))
        return std::numeric_limits<double>::infinity();

    // The tick sends pulse k once floor ((now - origin) / period) reaches it; step the
    // candidate up until that arithmetic agrees, so a wake at exactly this moment
    // sends the pulse whatever the rounding.
    const auto k = lastPulse + 1;
    if (k >= SequencerEngine::maxGridIndex) // the grid has run out: nothing more is due
        return std::numeric_limits<double>::infinity();

    return SequencerEngine::firstMomentReached (originMs + (double) k * periodMs, [this, k] (double m) { return pulseIndexAt (m) >= k; });
}

juce::var ClockOutput::toVar() const
{
    if (destinations.empty())
        return {};

    juce::Array<juce::var> list;
    for (auto& d : destinations)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("midiDeviceID", d.identifier);
        o->setProperty ("midiDeviceName", d.name);
        list.add (juce::var (o));
    }
    return list;
}

void ClockOutput::fromVar (const juce::var& value)
{
    auto* list = value.getArray();
    if (list == nullptr)
        return;

    juce::Array<juce::MidiDeviceInfo> outputs;
    for (auto& element : *list)
    {
        auto* o = element.getDynamicObject();
        if (o == nullptr)
            continue;

        const auto id = o->getProperty ("midiDeviceID");
        const auto name = o->getProperty ("midiDeviceName");
        if (id.isString() && id.toString().isNotEmpty())
            outputs.add ({ name.isString() ? name.toString() : juce::String(), id.toString() });
    }
    setDestinations (outputs);
}
