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

    // Room for every voice there may be, so adding a voice or loading a set makes no
    // storage while engineLock is held.
    voices.reserve ((size_t) maxVoices);
    forEachVoiceVector ([] (auto& vector) { vector.reserve ((size_t) maxVoices); });

    voices.emplace_back();
    voices.back().initializeRandomSequence (rng);
    appendVoiceTiming();
    lastStepIndex.back() = 0;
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
    // The same values as 4 / 2^division (powers of two are exact), without a pow call
    // for every voice on every tick.
    static constexpr float table[] = { 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f };
    if (juce::isPositiveAndBelow (division, 6))
        return table[division];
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
    return midiClock.isAlive();
}

bool SequencerEngine::isWaitingForClock() const
{
    return followsMidiClock() && ! clockLost && ! isClockAlive();
}

float SequencerEngine::getEffectiveTempo() const
{
    return activeTimeline.load()->tempoUnlocked();
}

Timeline* SequencerEngine::timelineFor (ClockSource source) noexcept
{
    switch (source)
    {
        case ClockSource::Internal: return &internalClock;
        case ClockSource::Link:     return &linkClock;
        case ClockSource::MidiClock: return &midiClock;
    }
    return &internalClock;
}

void SequencerEngine::activateUnlocked (ClockSource source) noexcept
{
    clockSource = source;
    activeTimeline = hostTimeline != nullptr ? hostTimeline : timelineFor (source);
}

void SequencerEngine::setHostTimeline (Timeline* timeline)
{
    {
        const juce::ScopedLock sl (engineLock);
        hostTimeline = timeline;
        activateUnlocked (clockSource);
    }
    wakeTimer();
}

//==============================================================================
void SequencerEngine::start()
{
    const std::lock_guard<std::recursive_mutex> transport (transportMutex);

    if (isPlaying)
        return;

    // The session is asked before engineLock is taken: it may take a short lock of its own.
    // The first step falls on the first bar line from the moment Play asked, read before
    // the session is asked: alone, the session puts beat 0 on its request, and what
    // follows here (the timer's thread starting, the lock) can take a busy machine
    // several ms, which read afterwards would carry the start past that bar line to
    // the next one, a bar of silence.
    const auto requestedMs = now();
    activeTimeline.load()->prepareStart (requestedMs);

    // The precise timer's thread starts before the grid's origin is taken and waits,
    // with nothing due, until it is woken below: the first step then goes out with a
    // wake-up's delay rather than a new thread's (0.1 to 0.15 ms on a desktop).
    const auto preciseTimerWaits = timerEnabled && timerDriver == TimerDriver::precise;
    if (preciseTimerWaits)
        preciseTimer.start();

    {
        const juce::ScopedLock sl (engineLock);
        const auto t = now();

        // Nothing sounds after a stop; a note that somehow still does is ended here
        // rather than forgotten.
        discardQueuedEventsUnlocked (-1);

        for (size_t i = 0; i < voices.size(); ++i)
        {
            auto& v = voices[i];
            switchOffVoiceUnlocked (i);
            builtNote[i] = -1;
            v.currentStep = 0;
        }

        for (auto* timeline : ownTimelines())
            timeline->startUnlocked (t);

        isPlaying = true;
    }

    if (transportHook)
        transportHook (TransportStage::startBeforeTimer);

    if (! timerEnabled)
        return;

    if (preciseTimerWaits)
        preciseTimer.wake();
    else
        startTimer (1);
}

void SequencerEngine::stop()
{
    const std::lock_guard<std::recursive_mutex> transport (transportMutex);

    if (! isPlaying)
        return;

    isPlaying = false;

    activeTimeline.load()->stopping (sharingTransport);

    if (transportHook)
        transportHook (TransportStage::stopBeforeTimer);

    // Both wait for a running callback; the caller must not hold engineLock.
    stopTimer();
    preciseTimer.stop();

    const juce::ScopedLock sl (engineLock);
    sendAllNotesOff(); // drops the queued events too
    clockOutput.end(); // its Stop after the last note-off
}

void SequencerEngine::loadDocument (const juce::var& document)
{
    const std::lock_guard<std::recursive_mutex> transport (transportMutex);

    const auto wasPlaying = isPlaying.load();
    sharingTransport = false; // the peers of a Link session play on through a Load
    stop();
    fromJSON (document);

    if (wasPlaying)
        start();
    sharingTransport = true;

    wakeTimer();
}

void SequencerEngine::editVoice (int index, const std::function<void (Voice&)>& edit)
{
    const juce::ScopedLock sl (engineLock);

    if (! juce::isPositiveAndBelow (index, (int) voices.size()))
        return;

    editOwnVoiceUnlocked ((size_t) index, edit);
    wakeTimer(); // the edit may bring the voice's next step sooner
}

void SequencerEngine::editOwnVoiceUnlocked (size_t i, const std::function<void (Voice&)>& edit)
{
    // Ended through the port it went out on: the device's port may have been closed and
    // opened again since (its notes were ended then, and the handle sends nothing), and
    // another voice's note of that key is not this one's.
    edit (voices[i]);
    if (isRerouted (voices[i]))
        switchOffVoiceUnlocked (i);
}

bool SequencerEngine::isRerouted (const Voice& v) noexcept
{
    return v.playingNote >= 0 && (v.playingDeviceID != v.midiDeviceID || v.playingChannel != v.midiChannel);
}

void SequencerEngine::editVoiceUnlocked (Voice& v, MIDIOutputManager& manager, const std::function<void (Voice&)>& edit)
{
    edit (v);

    // A note that went out on another device or channel than the voice now has
    // would be missed by every later note-off: end it where it sounds.
    if (isRerouted (v))
    {
        manager.sendNoteOff (v.playingDeviceID, v.playingChannel, v.playingNote);
        v.playingNote = -1;
    }
}

void SequencerEngine::setTempo (float bpm)
{
    if (! std::isfinite (bpm))
        return;

    const auto clamped = juce::jlimit (20.0f, 300.0f, bpm);
    {
        const juce::ScopedLock sl (engineLock);
        tempo = clamped;
    }

    activeTimeline.load()->tempoChosen (clamped);

    wakeTimer();
}

void SequencerEngine::setSyncOffsetMs (float ms)
{
    if (std::isfinite (ms))
        syncOffsetMs = juce::jlimit (-50.0f, 50.0f, ms);
    wakeTimer();
}

void SequencerEngine::setClockSource (ClockSource source)
{
    auto* target = timelineFor (source);
    target->prepareTakeOver (isPlaying);

    {
        // Under the lock, so that a pulse resuming a lost clock cannot undo this choice.
        const juce::ScopedLock sl (engineLock);
        auto* previous = activeTimeline.load();
        const auto changed = clockSource.load() != source;
        activateUnlocked (source);
        chosenClockSource = source;
        clockLost = false;
        const auto t = now();
        target->chosenUnlocked (t);
        discardQueuedEventsUnlocked (-1);

        // Playing on, the voices change grids: the timeline left hands them over, the
        // one taken up puts them on its own.
        if (isPlaying && changed)
        {
            previous->leaveUnlocked (t);
            target->takeOverUnlocked (t);
        }
    }
    wakeTimer();
}

void SequencerEngine::setLinkSession (LinkSession* session)
{
    linkClock.setSession (session);
    wakeTimer();
}

bool SequencerEngine::followsLink() const
{
    return clockSource == ClockSource::Link && linkClock.getSession() != nullptr;
}

void SequencerEngine::setClockOutputs (const juce::Array<juce::MidiDeviceInfo>& outputs)
{
    {
        const juce::ScopedLock sl (engineLock);
        clockOutput.setDestinations (outputs);
    }
    wakeTimer();
}

void SequencerEngine::wakeTimer()
{
    preciseTimer.wake();
}

void SequencerEngine::sendAllNotesOff()
{
    const juce::ScopedLock sl (engineLock);

    discardQueuedEventsUnlocked (-1);

    for (size_t i = 0; i < voices.size(); ++i)
        switchOffVoiceUnlocked (i);
}

void SequencerEngine::switchOffVoiceUnlocked (size_t i)
{
    auto& v = voices[i];
    auto& port = voicePorts[i];

    if (v.playingNote >= 0)
    {
        // Through the port it went out on; a port closed since (its device unplugged)
        // had its notes ended then, and the handle sends nothing.
        if (! port.playing.isNull())
            outputManager.sendNoteOff (port.playing, v.playingChannel, v.playingNote);
        else if (v.playingDeviceID.isNotEmpty())
            outputManager.sendNoteOff (v.playingDeviceID, v.playingChannel, v.playingNote);
    }

    v.playingNote = -1;
    port.playing = {};

    if (auto& played = playedNotes[i]; played.note >= 0)
    {
        if (playTap != nullptr)
            playTap->noteEnded ((int) i, played.channel, played.note);
        played.note = -1;
    }
}

void SequencerEngine::setPlayTap (PlayTap* tap)
{
    const juce::ScopedLock sl (engineLock);
    playTap = tap;
}

//==============================================================================
void SequencerEngine::appendVoiceTiming()
{
    voiceStartMs.push_back (0.0);
    lastStepIndex.push_back (-1);
    stepDurationMs.push_back (0.0);
    humanizeOffsetMs.push_back (0.0);
    builtNote.push_back (-1);
    voicePorts.emplace_back();
    playedNotes.emplace_back();
    ownClockStepMs.push_back (-std::numeric_limits<double>::infinity());
    midiClock.appendVoice();
}

void SequencerEngine::addVoice()
{
    Voice added; // its pattern's storage is made before the lock is taken

    const juce::ScopedLock sl (engineLock);
    const juce::ScopeGuard wake { [this] { wakeTimer(); } };

    if ((int) voices.size() >= maxVoices)
        return;

    voices.push_back (std::move (added));
    voices.back().initializeRandomSequence (rng);
    appendVoiceTiming();
    alignLastVoiceUnlocked();
}

void SequencerEngine::alignLastVoiceUnlocked()
{
    const auto i = voices.size() - 1;
    const auto& v = voices[i];
    const auto t = now();
    const auto d = stepDurationFor (v.division, getEffectiveTempo());

    // Playing, it joins the grid of the others on every timeline; stopped, the start
    // counts it with them.
    if (isPlaying && voices.size() > 1)
    {
        for (auto* timeline : ownTimelines())
            timeline->alignNewVoiceUnlocked (i, t);
    }
    else
    {
        voiceStartMs[i] = t;
        lastStepIndex[i] = -1;
    }

    stepDurationMs[i] = d;
    humanizeOffsetMs[i] = 0.0;
}

void SequencerEngine::insertVoice (int index, const Voice& voice)
{
    // Copied before the lock is taken, with the runtime state of a new voice.
    auto restored = voice;
    {
        const Voice fresh;
        restored.currentStep = fresh.currentStep;
        restored.playingNote = fresh.playingNote;
        restored.playingDeviceID = fresh.playingDeviceID;
        restored.playingChannel = fresh.playingChannel;
    }

    const juce::ScopedLock sl (engineLock);
    const juce::ScopeGuard wake { [this] { wakeTimer(); } };

    const auto count = (int) voices.size();
    if (count >= maxVoices || index < 0 || index > count)
        return;

    // Appended and aligned like a new voice, then moved into its place with its timing.
    voices.push_back (std::move (restored));
    appendVoiceTiming();
    alignLastVoiceUnlocked();

    const auto moveLastTo = [index] (auto& vector)
    { std::rotate (vector.begin() + index, vector.end() - 1, vector.end()); };

    moveLastTo (voices);
    forEachVoiceVector (moveLastTo);

    for (auto& e : eventQueue)
        if (e.voiceIndex >= index)
            ++e.voiceIndex;

    if (playTap != nullptr && index < count)
        playTap->voiceInserted (index);
}

void SequencerEngine::removeVoice (int index)
{
    const juce::ScopedLock sl (engineLock);
    const juce::ScopeGuard wake { [this] { wakeTimer(); } };

    if (index < 0 || index >= (int) voices.size() || voices.size() <= 1)
        return;

    // Its queued steps go with it, and the note it sounds is ended.
    discardQueuedEventsUnlocked (index);
    switchOffVoiceUnlocked ((size_t) index);

    for (auto& e : eventQueue)
        if (e.voiceIndex > index)
            --e.voiceIndex;

    voices.erase (voices.begin() + index);
    forEachVoiceVector ([index] (auto& vector) { vector.erase (vector.begin() + index); });

    if (playTap != nullptr)
        playTap->voiceRemoved (index);
}

//==============================================================================
SequencerEngine::QueuedMidiEvent SequencerEngine::buildVoiceEventUnlocked (int voiceIndex)
{
    const auto note = buildStepNoteUnlocked (voiceIndex, anyVoiceSoloUnlocked());
    QueuedMidiEvent event;
    event.channel = note.channel;
    event.noteOn = note.noteOn;
    event.velocity = note.velocity;
    event.noteOff = note.noteOff;
    event.voiceIndex = voiceIndex;
    event.deviceID = voices[(size_t) voiceIndex].midiDeviceID;
    event.deviceName = voices[(size_t) voiceIndex].midiDeviceName;
    return event;
}

bool SequencerEngine::anyVoiceSoloUnlocked() const noexcept
{
    return std::any_of (voices.begin(), voices.end(), [] (const Voice& v) { return v.isSolo; });
}

SequencerEngine::StepNote SequencerEngine::buildStepNoteUnlocked (int voiceIndex, bool anySolo)
{
    auto& v = voices[(size_t) voiceIndex];

    StepNote event;
    event.channel = v.midiChannel;
    event.noteOff = builtNote[(size_t) voiceIndex];

    auto silent = v.isMuted || (anySolo && ! v.isSolo);
    int note = 60;

    if (! silent)
    {
        const auto s = v.currentStep;

        if (s >= 0 && s < (int) v.gatePattern.size() && ! v.gatePattern[(size_t) s])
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

    builtNote[(size_t) voiceIndex] = event.noteOn;
    return event;
}

void SequencerEngine::advanceVoiceUnlocked (int voiceIndex, juce::int64 position)
{
    auto& v = voices[(size_t) voiceIndex];
    const auto length = (juce::int64) (v.sequenceLength >= 2 ? v.sequenceLength : 1);
    const auto step = (int) (((position % length) + length) % length);

    v.advanceSequence (step, rng);
    v.currentStep = step;
}

void SequencerEngine::playStepUnlocked (int voiceIndex, QueuedMidiEvent& event)
{
    advanceVoiceUnlocked (voiceIndex, voices[(size_t) voiceIndex].currentStep + 1);
    event = buildVoiceEventUnlocked (voiceIndex);
}

namespace
{
    /** Identifiers copied from one another share their text, so on the firing path
        this is a pointer comparison; only after an edit does it compare the text.
    */
    bool sameIdentifier (const juce::String& a, const juce::String& b) noexcept
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
    }

    bool sharesText (const juce::String& a, const juce::String& b) noexcept
    {
        return a.getCharPointer().getAddress() == b.getCharPointer().getAddress();
    }
}

void SequencerEngine::fireStepUnlocked (size_t i, juce::int64 gridIndex, double nowMs)
{
    QueuedMidiEvent event;
    playStepUnlocked ((int) i, event);
    sendEventUnlocked (event);
    lastStepIndex[i] = gridIndex;
    ownClockStepMs[i] = nowMs;
    drawHumanizeOffsetUnlocked (i);
}

void SequencerEngine::drawHumanizeOffsetUnlocked (size_t i)
{
    // The next step's timing deviation, drawn after this step's own draws.
    const auto& v = voices[i];
    if (v.humanize < 0.001f)
        humanizeOffsetMs[i] = 0.0;
    else
        humanizeOffsetMs[i] = juce::jlimit (-40.0f, 40.0f, SequencerRandom::normal (0.0f, v.humanize * 20.0f, rng));
}

void SequencerEngine::sendEventUnlocked (const QueuedMidiEvent& event)
{
    // What goes off is what really went out for the voice, wherever it went; the
    // event's own note-off is only what was expected to sound when it was built.
    const auto known = juce::isPositiveAndBelow (event.voiceIndex, (int) voices.size());

    if (! known)
    {
        if (event.deviceID.isNotEmpty() && event.noteOff >= 0)
            outputManager.sendNoteOff (event.deviceID, event.channel, event.noteOff);
        return;
    }

    const auto i = (size_t) event.voiceIndex;
    auto& v = voices[i];
    switchOffVoiceUnlocked (i);

    // A voice re-routed after its step was built plays that step nowhere.
    if (event.noteOn < 0 || v.midiChannel != event.channel || ! sameIdentifier (v.midiDeviceID, event.deviceID))
        return;

    // The voice plays its note whether a device hears it or not.
    playedNotes[i] = { event.noteOn, event.channel };
    if (playTap != nullptr)
        playTap->notePlayed (event.voiceIndex, event.channel, event.noteOn, event.velocity);

    if (event.deviceID.isEmpty())
        return;

    // The voice's port, looked up by identifier only when its device changed or the
    // port was closed since; by identifier and name, so a voice whose number another
    // device took sends nothing to that device.
    auto& port = voicePorts[i];
    auto sent = false;

    if (sharesText (port.deviceID, event.deviceID) && ! port.route.isNull())
        sent = outputManager.sendNoteOn (port.route, event.channel, event.noteOn, event.velocity);

    if (! sent)
    {
        port.deviceID = event.deviceID;
        port.route = outputManager.openPort (event.deviceID, event.deviceName);
        sent = ! port.route.isNull()
            && outputManager.sendNoteOn (port.route, event.channel, event.noteOn, event.velocity);
    }

    if (sent)
    {
        v.playingNote = event.noteOn;
        v.playingDeviceID = event.deviceID;
        v.playingChannel = event.channel;
        port.playing = port.route;
    }
}

//==============================================================================
void SequencerEngine::hiResTimerCallback()
{
    callbackCount.fetch_add (1, std::memory_order_relaxed);
    if (! isPlaying)
    {
        nextDueMs = std::numeric_limits<double>::infinity();
        return;
    }

    activeTimeline.load()->watch();
    deliverDueEvents();

    {
        // The clock's pulses go before the steps due at the same moment.
        const juce::ScopedLock sl (engineLock);
        double origin = 0.0;
        if (activeTimeline.load()->drivesClockOut (origin))
            clockOutput.tick (now(), getEffectiveTempo(), origin);
        else
            clockOutput.end(); // following an external clock: no clock goes out
    }

    // On a MIDI clock the steps are driven by processClockPulse.
    activeTimeline.load()->stepDueVoices();

    const juce::ScopedLock sl (engineLock);
    nextDueMs = computeNextDueUnlocked();
}

juce::int64 SequencerEngine::gridIndexOf (double stepsSinceOrigin) noexcept
{
    // An absurd but valid tempo (a loaded 3.4e38 BPM) makes the quotient larger than
    // any 64-bit index; converting that would be undefined, so it is held at a bound
    // that the step arithmetic can still add one to.
    const auto q = std::floor (stepsSinceOrigin);

    if (! (q > (double) -maxGridIndex))
        return std::isnan (q) ? -1 : -maxGridIndex;
    if (! (q < (double) maxGridIndex))
        return maxGridIndex;
    return (juce::int64) q;
}

juce::int64 SequencerEngine::gridIndexUnlocked (size_t i, double t, double d) const
{
    return gridIndexOf ((t - voiceStartMs[i] - humanizeOffsetMs[i]) / d);
}

double SequencerEngine::computeNextDueUnlocked() const
{
    // Only the front event matters: delivery stops at the first event not yet due.
    auto due = eventQueue.empty() ? std::numeric_limits<double>::infinity()
                                  : eventQueue.front().timeMs;
    due = juce::jmin (due, clockOutput.nextDueMs());

    return juce::jmin (due, activeTimeline.load()->nextDueUnlocked());
}

void SequencerEngine::deliverDueEvents()
{
    const juce::ScopedLock sl (engineLock);
    const auto t = now();

    while (! eventQueue.empty() && eventQueue.front().timeMs <= t)
    {
        sendEventUnlocked (eventQueue.front());
        eventQueue.pop_front();
    }
}

//==============================================================================
void SequencerEngine::discardQueuedEventsUnlocked (int voiceIndex)
{
    // None of the dropped steps went out, so none of them left a note on; the note
    // the voice really sounds (recorded in the voice) is ended, as the first of the
    // dropped steps would have done.
    for (auto it = eventQueue.begin(); it != eventQueue.end();)
    {
        if (voiceIndex >= 0 && it->voiceIndex != voiceIndex)
        {
            ++it;
            continue;
        }

        if (juce::isPositiveAndBelow (it->voiceIndex, (int) voices.size()))
        {
            switchOffVoiceUnlocked ((size_t) it->voiceIndex);
            builtNote[(size_t) it->voiceIndex] = -1;
        }

        it = eventQueue.erase (it);
    }
}

SequencerEngine::StepNote SequencerEngine::playTimelineStepUnlocked (int voiceIndex, juce::int64 gridIndex, bool anySolo)
{
    // The pattern stands where the host's timeline says: the step at grid index g plays
    // pattern step (g + 1) mod length, as a start at beat 0 plays step 1 first. After a
    // jump, a loop or a reopened project the same beat plays the same step.
    advanceVoiceUnlocked (voiceIndex, gridIndex + 1);
    const auto note = buildStepNoteUnlocked (voiceIndex, anySolo);
    lastStepIndex[(size_t) voiceIndex] = gridIndex;
    drawHumanizeOffsetUnlocked ((size_t) voiceIndex);
    return note;
}

//==============================================================================
bool SequencerEngine::resumeLostClock (int pulse)
{
    {
        const juce::ScopedLock sl (engineLock);

        if (! clockLost || clockSync == nullptr)
            return false;

        // Back from the internal clock the fallback played on: its notes end with the
        // voices' next steps, which come from the pulses again from this one on.
        clockLost = false;
        activateUnlocked (ClockSource::MidiClock);
        discardQueuedEventsUnlocked (-1);
        midiClock.resumeUnlocked (pulse, now());
    }

    wakeTimer(); // the internal clock's next step is no longer due
    return true;
}

void SequencerEngine::fallBackToInternalClockUnlocked (double t)
{
    clockLost = true;
    activateUnlocked (ClockSource::Internal);
    sendAllNotesOff();
    internalClock.restartUnlocked (t, -1);
}

void SequencerEngine::processClockPulse (int pulse)
{
    if (clockSource != ClockSource::MidiClock && ! resumeLostClock (pulse))
        return;

    if (! isPlaying)
        return;

    midiClock.pulse (pulse);
}

bool SequencerEngine::playStepDelayedUnlocked (size_t i, double due)
{
    QueuedMidiEvent event;
    playStepUnlocked ((int) i, event);
    event.timeMs = due;

    // A step must not overtake an earlier step of its voice still waiting (after the
    // offset was lowered), or that one's note would never be switched off.
    if (due <= now() + 0.5 && ! hasQueuedEventUnlocked ((int) i))
    {
        sendEventUnlocked (event);
        return false;
    }

    eventQueue.push_back (event);
    return true;
}

bool SequencerEngine::hasQueuedEventUnlocked (int voiceIndex) const
{
    return std::any_of (eventQueue.begin(), eventQueue.end(),
                        [voiceIndex] (const QueuedMidiEvent& e) { return e.voiceIndex == voiceIndex; });
}
