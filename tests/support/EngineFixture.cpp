/*
 * Runs a sequencer engine over a virtual MIDI service by hand. The service and the engine read one
 * manual clock, so the times stamped on sent messages and the engine's own time agree. A test
 * routes voices, may seed the generator, runs time forward and then reads back what each output
 * received.
 */
#include "EngineFixture.h"

EngineFixture::EngineFixture()
{
    service.setTimeSource (clock.source());
    synth = service.addOutput ("Synth", "synth");
    outputs = std::make_unique<MIDIOutputManager> (service);
    engine = std::make_unique<SequencerEngine> (*outputs);
    engine->setTimeSource (clock.source());
    engine->setTimerEnabled (false);
    route (0, synth);
}

EngineFixture::~EngineFixture()
{
    // Torn down in reverse of construction: the engine was built on the manager.
    engine.reset();
    outputs.reset();
}

void EngineFixture::route (int voiceIndex, const juce::String& outputID, int channel)
{
    // The voice keeps the listed device's name, as choosing it in the menu does.
    juce::String name;
    for (auto& info : service.getOutputDevices())
        if (info.identifier == outputID)
            name = info.name;

    // An identifier the service does not list becomes a new output named after itself.
    if (name.isEmpty())
    {
        name = outputID;
        service.addOutput (name, outputID);
        outputs->refreshDeviceList();
    }

    const juce::ScopedLock sl (engine->engineLock);
    auto& v = engine->voices[(size_t) voiceIndex];
    v.midiDeviceID = outputID;
    v.midiDeviceName = name;
    v.midiChannel = channel;
}

void EngineFixture::seed (unsigned value)
{
    const juce::ScopedLock sl (engine->engineLock);
    engine->rng.seed (value);
}

void EngineFixture::runUntil (double ms)
{
    // From 1000, a target of 1003 gives callbacks at 1001, 1002 and 1003; a time already reached
    // gives none.
    while (clock.now() < ms)
    {
        clock.advance (1.0);
        engine->hiResTimerCallback();
    }
}

std::vector<std::pair<double, int>> EngineFixture::noteOnTimes (const juce::String& outputID) const
{
    std::vector<std::pair<double, int>> result;
    for (auto& sent : NoteLedger::noteOns (service, outputID))
        result.emplace_back (sent.timeMs, sent.message.getNoteNumber());
    return result;
}
