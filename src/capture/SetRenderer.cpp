#include "SetRenderer.h"

#include "TakeRecorder.h"

#include "../engine/SequencerEngine.h"

#include <cmath>
#include <limits>

namespace
{
/** One output per voice, each a sink: the recorder hears the notes at the manager. */
class RenderOutputs : public MidiService
{
public:
    static juce::String identifierFor (int voiceIndex) { return "pelmora-render-" + juce::String (voiceIndex + 1); }

    juce::Array<juce::MidiDeviceInfo> getOutputDevices() override
    {
        juce::Array<juce::MidiDeviceInfo> devices;
        for (int i = 0; i < SequencerEngine::maxVoices; ++i)
            devices.add ({ "render voice " + juce::String (i + 1), identifierFor (i) });
        return devices;
    }

    juce::Array<juce::MidiDeviceInfo> getInputDevices() override { return {}; }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override { return std::make_unique<Sink>(); }

    std::unique_ptr<MidiInputPort> openInput (const juce::String&, juce::MidiInputCallback*) override { return nullptr; }

private:
    struct Sink : public MidiOutputPort
    {
        void sendMessageNow (const juce::MidiMessage&) override {}
    };
};
} // namespace

bool SetRenderer::isPlayableSet (const juce::var& document)
{
    return document.isObject() && document.getProperty ("voices", {}).isArray();
}

SetRenderer::Result SetRenderer::render (const juce::var& set, int bars, std::optional<juce::uint32> seed)
{
    double clockMs = 0.0;
    const auto clock = [&clockMs]
    { return clockMs; };

    RenderOutputs outputs;
    MIDIOutputManager manager (outputs);
    SequencerEngine engine (manager);
    engine.setTimerEnabled (false);
    engine.setTimeSource (clock);

    if (seed.has_value())
    {
        const juce::ScopedLock sl (engine.engineLock);
        engine.rng.seed (*seed);
    }

    engine.fromJSON (set);

    // The loader keeps any positive tempo; the internal clock's range is 20 to 300,
    // which a MIDI file's tempo field holds and the grid arithmetic stays sound in.
    engine.setTempo (engine.tempo);

    float bpm = 120.0f;
    int steps = 0;
    {
        const juce::ScopedLock sl (engine.engineLock);
        bpm = engine.tempo;

        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            auto& v = engine.voices[i];
            v.midiDeviceID = RenderOutputs::identifierFor ((int) i);
            v.midiDeviceName = "render voice " + juce::String ((int) i + 1);
            steps += (int) std::ceil (4.0 * bars / SequencerEngine::beatsPerStep (v.division)) + 1;
        }
    }

    TakeRecorder recorder (manager);
    recorder.setTimeSource (clock);
    recorder.start (bpm, true);

    const auto endMs = (double) bars * 4.0 * 60000.0 / (double) bpm;
    Result result;

    // Each wake-up steps at least one voice; more than twice the steps would mean
    // the engine no longer advances.
    auto wakeUps = 2 * juce::jmax (steps, 1) + 16;

    engine.start();
    engine.hiResTimerCallback();
    recorder.drain();

    for (;;)
    {
        const auto due = engine.nextDueMs.load();
        if (! (due < endMs))
            break;

        if (--wakeUps < 0)
        {
            result.complete = false;
            break;
        }

        clockMs = due > clockMs ? due : std::nextafter (clockMs, std::numeric_limits<double>::infinity());
        engine.hiResTimerCallback();
        recorder.drain();
    }

    clockMs = juce::jmax (clockMs, endMs);
    engine.stop(); // the note-offs of what still sounds, at the end
    result.take = recorder.finish();
    return result;
}
