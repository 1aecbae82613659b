// The engine steps on one active timeline: the clock source's own, or a host's while
// the plugin has one.

#include "support/EngineFixture.h"

#include "engine/HostTimeline.h"

namespace
{
float effectiveTempo (SequencerEngine& engine)
{
    const juce::ScopedLock sl (engine.engineLock);
    return engine.getEffectiveTempo();
}

HostTimeline::Transport playingAt (double bpm)
{
    HostTimeline::Transport t;
    t.hasPlayState = true;
    t.playing = true;
    t.bpm = bpm;
    t.hasSamplePosition = true;
    return t;
}
} // namespace

TEST_F (EngineFixture, AHostsTimelineIsTheEnginesForAsLongAsItExists)
{
    engine->setTempo (100.0f);

    {
        HostTimeline host { *engine };
        host.prepare (48000.0);
        EXPECT_EQ (effectiveTempo (*engine), 100.0f); // the set's, until the host gives one

        juce::MidiBuffer out;
        host.process (playingAt (133.0), 256, out);
        EXPECT_EQ (effectiveTempo (*engine), 133.0f);

        // A clock source chosen meanwhile (a loaded set naming one) does not take the
        // voices from the host.
        engine->setClockSource (SequencerEngine::ClockSource::MidiClock);
        EXPECT_EQ (effectiveTempo (*engine), 133.0f);
    }

    // Gone, the voices are the clock source's again.
    engine->setClockSource (SequencerEngine::ClockSource::Internal);
    EXPECT_EQ (effectiveTempo (*engine), 100.0f);
}
