#include "SequencerEngine.h"

#include "MIDIClockSync.h"
#include "SequencerRandom.h"

#include <algorithm>
#include <array>
#include <cmath>

SequencerEngine::SequencerEngine (MIDIOutputManager& manager)
    : outputManager (manager)
    , timeSource ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    std::random_device device ("/dev/urandom");
    rng.seed (device());

    voices.emplace_back();
    voices.back().initializeRandomSequence (rng);
    voiceStartMs.push_back (0.0);
    lastStepIndex.push_back (0);
    stepDurationMs.push_back (0.0);
    humanizeOffsetMs.push_back (0.0);
    nextPulse.push_back (0);
    pulsesPerStep.push_back (0);
}

SequencerEngine::~SequencerEngine()
{
    stop();
    stopTimer();
    preciseTimer.stop();
}

void SequencerEngine::setTimeSource (TimeSource source)
{
    timeSource = std::move (source);
}

//==============================================================================
float SequencerEngine::beatsPerStep (int division) noexcept
{
    return 4.0f / std::pow (2.0f, (float) division);
}

double SequencerEngine::stepDurationFor (int division, float bpm) noexcept
{
    return (double) beatsPerStep (division) * (60000.0 / (double) bpm);
}

int SequencerEngine::pulsesPerStepFor (int division) noexcept
{
    return juce::jmax (1, (int) (beatsPerStep (division) * 24.0f));
}

bool SequencerEngine::followsMidiClock() const
{
    return clockSource == ClockSource::MidiClock && clockSync != nullptr;
}

bool SequencerEngine::isClockAlive() const
{
    return followsMidiClock()
        && clockSync->receivingClock
        && now() - clockSync->lastClockTimeMs < 2000.0;
}

float SequencerEngine::getEffectiveTempo() const
{
    return isClockAlive() ? (float) clockSync->bpm.load() : tempo;
}

//==============================================================================
void SequencerEngine::start()
{
    bool expected = false;
    if (! isPlaying.compare_exchange_strong (expected, true))
        return;

    const juce::ScopedLock sl (engineLock);
    const auto t = now();
    startTimeMs = t;

    const auto pulseOrigin = followsMidiClock() ? clockSync->pulseCount.load() : 0;
    startPulse = pulseOrigin;

    const auto bpm = getEffectiveTempo();

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& v = voices[i];
        v.currentStep = 0;
        v.playingNote = -1;
        voiceStartMs[i] = t;
        lastStepIndex[i] = -1;
        stepDurationMs[i] = stepDurationFor (v.division, bpm);
        humanizeOffsetMs[i] = 0.0;
        pulsesPerStep[i] = pulsesPerStepFor (v.division);
        nextPulse[i] = pulseOrigin;
    }

    lastClockPulse = -1;

    if (! timerEnabled)
        return;

    if (timerDriver == TimerDriver::framework)
        startTimer (1);
    else
        preciseTimer.start();
}

void SequencerEngine::stop()
{
    bool expected = true;
    if (! isPlaying.compare_exchange_strong (expected, false))
        return;

    // Both wait for a running callback; the caller must not hold engineLock.
    stopTimer();
    preciseTimer.stop();

    const juce::ScopedLock sl (engineLock);
    sendAllNotesOff(); // drops the queued events too
    clockOutput.end(); // its Stop after the last note-off
}

void SequencerEngine::setTempo (float bpm)
{
    if (! std::isfinite (bpm))
        return;

    const juce::ScopedLock sl (engineLock);
    tempo = juce::jlimit (20.0f, 300.0f, bpm);
}

void SequencerEngine::setSyncOffsetMs (float ms)
{
    if (std::isfinite (ms))
        syncOffsetMs = juce::jlimit (-50.0f, 50.0f, ms);
}

void SequencerEngine::setClockSource (ClockSource source)
{
    clockSource = source;
    clockLost = false;

    const juce::ScopedLock sl (engineLock);
    discardQueuedEventsUnlocked (-1);
}

void SequencerEngine::sendAllNotesOff()
{
    const juce::ScopedLock sl (engineLock);

    discardQueuedEventsUnlocked (-1);

    for (auto& v : voices)
    {
        if (v.playingNote >= 0 && v.midiDeviceID.isNotEmpty())
        {
            outputManager.sendNoteOff (v.midiDeviceID, v.midiChannel, v.playingNote);
            v.playingNote = -1;
        }
    }
}

//==============================================================================
void SequencerEngine::appendVoiceTiming()
{
    voiceStartMs.push_back (0.0);
    lastStepIndex.push_back (-1);
    stepDurationMs.push_back (0.0);
    humanizeOffsetMs.push_back (0.0);
    nextPulse.push_back (0);
    pulsesPerStep.push_back (0);
}

void SequencerEngine::addVoice()
{
    const juce::ScopedLock sl (engineLock);

    if ((int) voices.size() >= maxVoices)
        return;

    voices.emplace_back();
    voices.back().initializeRandomSequence (rng);
    appendVoiceTiming();

    const auto i = voices.size() - 1;
    const auto& v = voices[i];
    const auto t = now();
    const auto d = stepDurationFor (v.division, getEffectiveTempo());
    const auto h = pulsesPerStepFor (v.division);

    if (isPlaying && voices.size() > 1)
    {
        voiceStartMs[i] = startTimeMs;
        lastStepIndex[i] = d > 0.0 ? (juce::int64) std::floor ((t - startTimeMs) / d) : -1;
        nextPulse[i] = 0;

        if (followsMidiClock())
        {
            const auto f = juce::jmax (clockSync->pulseCount.load(), lastClockPulse.load() + 1);
            nextPulse[i] = f > startPulse ? startPulse + h * ((f - startPulse + h - 1) / h) : startPulse;
        }
    }
    else
    {
        voiceStartMs[i] = t;
        lastStepIndex[i] = -1;
        nextPulse[i] = 0;
    }

    stepDurationMs[i] = d;
    humanizeOffsetMs[i] = 0.0;
    pulsesPerStep[i] = h;
}

void SequencerEngine::removeVoice (int index)
{
    const juce::ScopedLock sl (engineLock);

    if (index < 0 || index >= (int) voices.size() || voices.size() <= 1)
        return;

    // Its queued steps go with it (their first note-off is sent), then its own note.
    discardQueuedEventsUnlocked (index);

    const auto& v = voices[(size_t) index];
    if (v.playingNote >= 0 && v.midiDeviceID.isNotEmpty())
        outputManager.sendNoteOff (v.midiDeviceID, v.midiChannel, v.playingNote);

    for (auto& e : eventQueue)
        if (e.voiceIndex > index)
            --e.voiceIndex;

    voices.erase (voices.begin() + index);
    voiceStartMs.erase (voiceStartMs.begin() + index);
    lastStepIndex.erase (lastStepIndex.begin() + index);
    stepDurationMs.erase (stepDurationMs.begin() + index);
    humanizeOffsetMs.erase (humanizeOffsetMs.begin() + index);
    nextPulse.erase (nextPulse.begin() + index);
    pulsesPerStep.erase (pulsesPerStep.begin() + index);
}

//==============================================================================
SequencerEngine::QueuedMidiEvent SequencerEngine::buildVoiceEventUnlocked (int voiceIndex)
{
    auto& v = voices[(size_t) voiceIndex];

    QueuedMidiEvent event;
    event.deviceID = v.midiDeviceID;
    event.deviceName = v.midiDeviceName;
    event.channel = v.midiChannel;
    event.noteOff = v.playingNote;
    event.voiceIndex = voiceIndex;

    auto silent = v.isMuted;

    if (! silent && ! v.isSolo)
        for (auto& other : voices)
            if (other.isSolo)
                silent = true;

    int note = 60;

    if (! silent)
    {
        const auto s = v.currentStep;

        if (v.midiDeviceID.isEmpty())
            silent = true;
        else if (s >= 0 && s < (int) v.gatePattern.size() && ! v.gatePattern[(size_t) s])
            silent = true;
        else if (s >= 0 && s < (int) v.sequence.size())
            note = v.sequence[(size_t) s];
    }

    if (! silent)
    {
        auto velocity = v.velocity;

        if (v.humanize >= 0.001f)
        {
            const auto deviate = SequencerRandom::normal ((float) v.velocity, v.humanize * 15.0f, rng);
            velocity = (int) juce::jlimit (1.0f, 127.0f, std::round (deviate));
        }

        event.noteOn = note;
        event.velocity = velocity;
    }

    v.playingNote = event.noteOn;
    return event;
}

void SequencerEngine::playStepUnlocked (int voiceIndex, QueuedMidiEvent& event)
{
    auto& v = voices[(size_t) voiceIndex];
    const auto length = v.sequenceLength >= 2 ? v.sequenceLength : 1;
    const auto step = (v.currentStep + 1) % length;

    v.advanceSequence (step, rng);
    v.currentStep = step;
    event = buildVoiceEventUnlocked (voiceIndex);
}

void SequencerEngine::sendEventUnlocked (const QueuedMidiEvent& event)
{
    if (event.deviceID.isEmpty())
        return;

    if (! outputManager.isDeviceOpen (event.deviceID))
        outputManager.openDevice (event.deviceID, event.deviceName);

    if (event.noteOff >= 0)
        outputManager.sendNoteOff (event.deviceID, event.channel, event.noteOff);

    if (event.noteOn >= 0)
        outputManager.sendNoteOn (event.deviceID, event.channel, event.noteOn, event.velocity);
}

//==============================================================================
void SequencerEngine::hiResTimerCallback()
{
    if (! isPlaying)
    {
        nextDueMs = std::numeric_limits<double>::infinity();
        return;
    }

    checkClockLoss();
    deliverDueEvents();

    {
        // The clock's pulses go before the steps due at the same moment.
        const juce::ScopedLock sl (engineLock);
        if (clockSource == ClockSource::Internal)
            clockOutput.tick (now(), getEffectiveTempo(), startTimeMs);
        else
            clockOutput.end(); // following an external clock: no clock goes out
    }

    // On a MIDI clock the steps are driven by processClockPulse.
    if (clockSource == ClockSource::Internal)
        stepInternalClock();

    const juce::ScopedLock sl (engineLock);
    nextDueMs = computeNextDueUnlocked();
}

juce::int64 SequencerEngine::gridIndexUnlocked (size_t i, double t, double d) const
{
    return (juce::int64) std::floor ((t - voiceStartMs[i] - humanizeOffsetMs[i]) / d);
}

double SequencerEngine::computeNextDueUnlocked() const
{
    // Only the front event matters: delivery stops at the first event not yet due.
    auto due = eventQueue.empty() ? std::numeric_limits<double>::infinity()
                                  : eventQueue.front().timeMs;
    due = juce::jmin (due, clockOutput.nextDueMs());

    if (clockSource != ClockSource::Internal)
        return due;

    for (size_t i = 0; i < voices.size(); ++i)
    {
        const auto d = stepDurationMs[i];
        if (! voices[i].active || ! (d > 0.0) || ! std::isfinite (d))
            continue;

        // The callback fires when floor ((now - origin) / d) passes lastStepIndex.
        // Step the candidate up until that arithmetic agrees, so a wake at exactly
        // this moment fires the step whatever the rounding.
        const auto origin = voiceStartMs[i] + humanizeOffsetMs[i];
        const auto k = lastStepIndex[i] + 1;
        auto t = origin + (double) k * d;

        while (gridIndexUnlocked (i, t, d) < k)
            t = std::nextafter (t, std::numeric_limits<double>::infinity());

        due = juce::jmin (due, t);
    }

    return due;
}

void SequencerEngine::deliverDueEvents()
{
    const juce::ScopedLock sl (engineLock);
    const auto t = now();

    while (! eventQueue.empty() && eventQueue.front().timeMs <= t)
    {
        auto& event = eventQueue.front();

        // The voice was re-routed while its step waited: the editor has switched the
        // voice's note off, so a note-on on the old port would sound for ever.
        if (juce::isPositiveAndBelow (event.voiceIndex, (int) voices.size()))
        {
            const auto& v = voices[(size_t) event.voiceIndex];
            if (v.midiDeviceID != event.deviceID || v.midiChannel != event.channel)
                event.noteOn = -1;
        }

        sendEventUnlocked (event);
        eventQueue.pop_front();
    }
}

void SequencerEngine::stepInternalClock()
{
    const juce::ScopedLock sl (engineLock);
    const auto t = now();
    const auto bpm = getEffectiveTempo();

    for (size_t i = 0; i < voices.size(); ++i)
    {
        auto& v = voices[i];
        if (! v.active)
            continue;

        const auto d = stepDurationFor (v.division, bpm);
        if (! (d > 0.0))
            continue;

        if (d != stepDurationMs[i])
        {
            voiceStartMs[i] = startTimeMs;
            lastStepIndex[i] = (juce::int64) std::floor ((t - startTimeMs) / d);
            humanizeOffsetMs[i] = 0.0;
            stepDurationMs[i] = d;
        }

        const auto p = gridIndexUnlocked (i, t, d);
        if (p <= lastStepIndex[i])
            continue;

        QueuedMidiEvent event;
        playStepUnlocked ((int) i, event);
        sendEventUnlocked (event);
        lastStepIndex[i] = p;

        if (v.humanize < 0.001f)
            humanizeOffsetMs[i] = 0.0;
        else
            humanizeOffsetMs[i] = juce::jlimit (-40.0f, 40.0f, SequencerRandom::normal (0.0f, v.humanize * 20.0f, rng));
    }
}

//==============================================================================
void SequencerEngine::discardQueuedEventsUnlocked (int voiceIndex)
{
    // The queued steps of one voice carry, in order, the note-off of the note that
    // really sounds and then note-offs of notes that never went out. So a dropped
    // voice gets its first note-off, no note-on, and holds no note afterwards.
    std::array<bool, maxVoices> silenced {};

    for (auto it = eventQueue.begin(); it != eventQueue.end();)
    {
        const auto& e = *it;

        if (voiceIndex >= 0 && e.voiceIndex != voiceIndex)
        {
            ++it;
            continue;
        }

        const auto known = e.voiceIndex >= 0 && e.voiceIndex < (int) voices.size() && e.voiceIndex < maxVoices;

        if (! known || ! silenced[(size_t) e.voiceIndex])
        {
            if (e.noteOff >= 0 && e.deviceID.isNotEmpty())
                outputManager.sendNoteOff (e.deviceID, e.channel, e.noteOff);

            if (known)
            {
                silenced[(size_t) e.voiceIndex] = true;
                voices[(size_t) e.voiceIndex].playingNote = -1;
            }
        }

        it = eventQueue.erase (it);
    }
}
