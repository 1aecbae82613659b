#include "SetRenderer.h"

#include "../engine/SequencerEngine.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{
/** No devices: the notes are taken from the engine, not from what a port receives. */
class NoOutputs : public MidiService
{
public:
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override { return {}; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return {}; }
    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return nullptr; }
    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return nullptr; }
};

/** What the voices play during one wake-up of the engine, held until the wake-up
    is over and the grid position of each voice's step is known.
*/
class WakeUpNotes : public SequencerEngine::PlayTap
{
public:
    struct Note
    {
        int voice, channel, note, velocity;
        bool isOn;
        double timeMs;
    };

    explicit WakeUpNotes (const double& clock)
        : clockMs (clock) { notes.reserve (4 * SequencerEngine::maxVoices); }

    void notePlayed (int voice, int channel, int note, int velocity) noexcept override
    {
        notes.push_back ({ voice, channel, note, velocity, true, clockMs });
    }

    void noteEnded (int voice, int channel, int note) noexcept override
    {
        notes.push_back ({ voice, channel, note, 0, false, clockMs });
    }

    // A render adds and removes no voice.
    void voiceRemoved (int) noexcept override {}
    void voiceInserted (int) noexcept override {}

    std::vector<Note> notes;

private:
    const double& clockMs;
};

/** The grid index of a voice's first step that does not begin before `endMs`, by the
    engine's own arithmetic for when a step is due (humanize left out).
*/
juce::int64 firstStepFrom (double endMs, double originMs, double stepMs)
{
    const auto dueAt = [originMs, stepMs] (juce::int64 k)
    {
        return SequencerEngine::firstMomentReached (originMs + (double) k * stepMs, [&] (double m)
                                                    { return SequencerEngine::gridIndexOf ((m - originMs) / stepMs) >= k; });
    };

    auto k = juce::jmax ((juce::int64) 0, (juce::int64) ((endMs - originMs) / stepMs) - 2);
    while (dueAt (k) < endMs)
        ++k;
    return k;
}

/** Collects a render into a take. */
struct TakeSink : public SetRenderer::NoteSink
{
    void begin (double bpm) override { take.tempoChanges.push_back ({ 0.0, bpm }); }

    void noteOn (int voice, int channel, int note, int velocity, double timeMs) override
    {
        add (voice, channel, note, velocity, true, timeMs);
    }

    void noteOff (int voice, int channel, int note, double timeMs) override { add (voice, channel, note, 0, false, timeMs); }

    void add (int voice, int channel, int note, int velocity, bool isOn, double timeMs)
    {
        Take::Event e;
        e.timeMs = timeMs;
        e.voice = (juce::uint16) voice;
        e.channel = (juce::uint8) juce::jlimit (1, 16, channel);
        e.note = (juce::uint8) (note & 0x7f);
        e.velocity = (juce::uint8) juce::jlimit (0, 127, velocity);
        e.isNoteOn = isOn;
        take.events.push_back (e);
    }

    Take take;
};
} // namespace

bool SetRenderer::isPlayableSet (const juce::var& document)
{
    return document.isObject() && document.getProperty ("voices", {}).isArray();
}

SetRenderer::Summary SetRenderer::render (const juce::var& set, int bars, std::optional<juce::uint32> seed, NoteSink& sink)
{
    double clockMs = 0.0;

    NoOutputs outputs;
    MIDIOutputManager manager (outputs);
    SequencerEngine engine (manager);
    engine.setTimerEnabled (false);
    engine.setTimeSource ([&clockMs]
                          { return clockMs; });

    if (seed.has_value())
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.rng.seed (*seed);
    }

    engine.fromJSON (set);
    engine.setClockOutputs ({}); // a file has no clock to send

    // The loader keeps any positive tempo; the internal clock's range is 20 to 300,
    // which a MIDI file's tempo field holds and the grid arithmetic stays sound in.
    engine.setTempo (engine.tempo);

    Summary summary;
    {
        const juce::ScopedLock sl (engine.engineLock);
        summary.bpm = engine.tempo;

        // Nothing goes to a device: the voices play for the tap alone.
        for (auto& v : engine.voices)
        {
            v.midiDeviceID = {};
            v.midiDeviceName = {};
        }
    }

    const auto endMs = (double) bars * 4.0 * 60000.0 / summary.bpm;
    summary.endMs = endMs;
    sink.begin (summary.bpm);

    WakeUpNotes played (clockMs);
    engine.setPlayTap (&played);

    engine.start();

    // Per voice, the grid index of its first step after the bars (none for a voice
    // that does not step) and whether the note it sounds is one of the bars'.
    std::vector<juce::int64> firstAfter;
    std::vector<bool> sounding;
    std::vector<double> startedMs;
    juce::int64 steps = 0;
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            const auto d = engine.stepDurationMs[i];
            const auto stepsAtAll = engine.voices[i].active && d > 0.0 && std::isfinite (d);
            firstAfter.push_back (stepsAtAll ? firstStepFrom (endMs, engine.voiceStartMs[i], d) : -1);
            steps += juce::jmax ((juce::int64) 0, firstAfter.back()) + 1;
        }
        sounding.assign (engine.voices.size(), false);
        startedMs.assign (engine.voices.size(), 0.0);
    }

    // A voice's step of the bar after the last one is played (the engine draws its
    // notes in the order they fall), but its note is left out; it ends the note of
    // the voice's last step of the bars.
    const auto handOn = [&]
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (auto& n : played.notes)
        {
            const auto v = (size_t) n.voice;
            if (n.isOn)
            {
                sounding[v] = engine.lastStepIndex[v] < firstAfter[v];
                if (sounding[v])
                {
                    startedMs[v] = n.timeMs;
                    sink.noteOn (n.voice, n.channel, n.note, n.velocity, n.timeMs);
                    ++summary.notes;
                }
            }
            else if (sounding[v])
            {
                // Cut at the end of the bars, unless the note only began after it.
                const auto offMs = startedMs[v] < endMs ? juce::jmin (n.timeMs, endMs) : n.timeMs;
                sounding[v] = false;
                sink.noteOff (n.voice, n.channel, n.note, offMs);
                summary.endMs = juce::jmax (summary.endMs, offMs);
            }
        }
        played.notes.clear();
    };

    const auto allStepped = [&]
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < firstAfter.size(); ++i)
            if (firstAfter[i] >= 0 && engine.lastStepIndex[i] < firstAfter[i])
                return false;
        return true;
    };

    // Each wake-up steps at least one voice; more than twice the steps would mean
    // the engine no longer advances.
    auto wakeUps = 2 * juce::jmax (steps, (juce::int64) 1) + 16;

    engine.hiResTimerCallback();
    handOn();

    while (! allStepped())
    {
        if (sink.shouldStop())
        {
            summary.stopped = true;
            break;
        }

        const auto due = engine.nextDueMs.load();
        if (! (due < std::numeric_limits<double>::infinity()) || --wakeUps < 0)
        {
            summary.complete = false;
            break;
        }

        clockMs = due > clockMs ? due : std::nextafter (clockMs, std::numeric_limits<double>::infinity());
        engine.hiResTimerCallback();
        handOn();
    }

    clockMs = juce::jmax (clockMs, endMs);
    engine.stop(); // the note-offs of what still sounds
    handOn();
    engine.setPlayTap (nullptr);
    return summary;
}

SetRenderer::Result SetRenderer::render (const juce::var& set, int bars, std::optional<juce::uint32> seed)
{
    TakeSink sink;
    const auto summary = render (set, bars, seed, sink);

    Result result;
    result.complete = summary.complete;
    result.take = std::move (sink.take);
    result.take.startMs = 0.0;
    result.take.endMs = summary.endMs;
    return result;
}
