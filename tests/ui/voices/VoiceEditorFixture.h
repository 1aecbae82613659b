#pragma once

// Shared by the voice row and voice list tests: an engine over a virtual MIDI
// service (tests/support/EngineFixture) plus what the editor needs on top of it.

#include "support/EngineFixture.h"
#include "support/NoteLedger.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// The framework's own dispatch step on this platform (modal loops are off in this
// build, so MessageManager::runDispatchLoopUntil does not exist).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

/** Delivers every message already posted to the message loop (async calls, queued
    menu notifications, button command messages), and those they post in turn.
*/
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

struct VoiceEditorFixture : public EngineFixture
{
    VoiceEditorFixture() { nameAfterDevice (0); }

    /** Routes voice i as `route` does, under the listed name of its device, as the
        device menu would have stored it.
    */
    void routeListed (int voiceIndex, const juce::String& outputID, int channel = 1)
    {
        route (voiceIndex, outputID, channel);
        nameAfterDevice (voiceIndex);
    }

    void nameAfterDevice (int voiceIndex)
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = engine->voices[(size_t) voiceIndex];
        for (auto& info : service.getOutputDevices())
            if (info.identifier == v.midiDeviceID)
                v.midiDeviceName = info.name;
    }

    /** Gives voice i no device, as a fresh voice has. */
    void unroute (int voiceIndex)
    {
        const juce::ScopedLock sl (engine->engineLock);
        auto& v = engine->voices[(size_t) voiceIndex];
        v.midiDeviceID = {};
        v.midiDeviceName = {};
    }

    /** Reads one field of voice i under the engine's lock. */
    template <typename Field>
    Field field (int voiceIndex, Field Voice::*member)
    {
        const juce::ScopedLock sl (engine->engineLock);
        return engine->voices[(size_t) voiceIndex].*member;
    }

    /** Runs the engine on its real timer thread on the real clock, as the application does. */
    void playOnRealTimer()
    {
        const auto realClock = []
        { return juce::Time::getMillisecondCounterHiRes(); };
        service.setTimeSource (realClock);
        engine->setTimeSource (realClock);
        engine->setTimerEnabled (true);
        engine->start();
    }

    std::vector<NoteLedger::Key> hanging (const juce::StringArray& outputIDs) const
    {
        return NoteLedger::hangingNotes (service, outputIDs);
    }
};
