/*
 * Turns incoming MIDI real-time bytes into transport state and a smoothed tempo. Start, Continue
 * and Stop set the running flag and call back at once. A pulse is timestamped, put in the ring and
 * used to refine the tempo, and only then counted and reported.
 */
#include "MIDIClockSync.h"

MIDIClockSync::MIDIClockSync()
    : timeSource ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

void MIDIClockSync::setTimeSource (TimeSource source)
{
    // The engine compares lastClockTimeMs with its own now(), so both must read the same time
    // base.
    timeSource = std::move (source);
}

void MIDIClockSync::reset()
{
    // The ring needs no clearing here: with this flag down, the next pulse restarts it at one
    // entry.
    receivingClock = false;
    pulseCount = 0;
    isRunning = false;
    bpm = 120.0;
}

void MIDIClockSync::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 1)
        return;

    switch (message.getRawData()[0])
    {
        case 0xf8:
            handlePulse();
            break;

        case 0xfa:
            isRunning = true;
            pulseCount = 0;
            if (onStart)
                onStart();
            break;

        case 0xfb:
            isRunning = true;
            if (onStart)
                onStart();
            break;

        case 0xfc:
            isRunning = false;
            if (onStop)
                onStop();
            break;

        default:
            break;
    }
}

void MIDIClockSync::handlePulse()
{
    const auto now = timeSource();
    lastClockTimeMs = now;

    if (receivingClock)
    {
        pulseTimes[(size_t) pulseTimeWriteIndex] = now;
        pulseTimeWriteIndex = (pulseTimeWriteIndex + 1) % (int) pulseTimes.size();
        if (pulseTimeCount <= 95)
            ++pulseTimeCount;
    }
    else
    {
        receivingClock = true;
        pulseTimes[0] = now;
        pulseTimeCount = 1;
        pulseTimeWriteIndex = 1;

        if (! isRunning)
        {
            pulseCount = 0;
            isRunning = true;
            if (onStart)
                onStart();
        }
    }

    if (pulseTimeCount >= 24)
    {
        // Once the ring is full, the write index points at its oldest entry; until then that is
        // entry 0.
        const auto oldest = pulseTimeCount == 96 ? pulseTimes[(size_t) pulseTimeWriteIndex] : pulseTimes[0];
        const auto span = now - oldest;

        if (span > 0.0)
        {
            // n pulses span n - 1 intervals: 24 pulses over 479.17 ms give 23 * 60000 / (479.17 *
            // 24), about 120 BPM.
            const auto raw = (pulseTimeCount - 1) * 60000.0 / (span * 24.0);
            const auto c = juce::jlimit (20.0, 300.0, raw);
            const auto current = bpm.load();
            const auto diff = std::abs (c - current);

            // A jump is taken at once and the old times are dropped, since they would mix two
            // tempos. Smaller changes are blended: 120 against a measured 124 becomes 121.2.
            if (diff > 5.0)
            {
                pulseTimes[0] = now;
                pulseTimeCount = 1;
                pulseTimeWriteIndex = 1;
                bpm = c;
            }
            else if (diff > 1.0)
            {
                bpm = current * 0.7 + c * 0.3;
            }
            else
            {
                bpm = current * 0.95 + c * 0.05;
            }
        }
    }

    const auto index = pulseCount.fetch_add (1);
    if (onClock)
        onClock (index);
}
