#pragma once

#include <juce_core/juce_core.h>

/**
    The bar, the beat in the bar and the time signature a host gave for the block being
    processed, for a host that gives them without the absolute beat. The framework's
    position has no place for the beat in the bar, so a plugin wrapper whose play head
    knows them (the LV2 wrapper, from time:bar and time:barBeat) implements this too.

    Asked on the audio thread, in the block, like AudioPlayHead::getPosition.
*/
class HostBarPosition
{
public:
    struct Bar
    {
        juce::int64 bar = 0; // bars from the timeline's start, the first is 0
        double barBeat = 0.0; // beats of `beatUnit` since the bar's start
        double beatsPerBar = 4.0;
        int beatUnit = 4; // 4: a quarter note
    };

    virtual ~HostBarPosition() = default;

    /** False where the host gave no bar and beat in the bar for this block. */
    virtual bool getBarPosition (Bar& result) const = 0;
};
