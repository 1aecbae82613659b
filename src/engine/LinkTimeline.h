#pragma once

#include "LinkSession.h"
#include "Timeline.h"

#include <atomic>
#include <optional>

class SequencerEngine;

/**
    The voices step on a Link session's shared beat grid. Each step is a due moment of
    the engine's own timer, read from the grid as the engine timer last captured it; the
    session wakes the timer whenever its tempo or its peers change, so a new grid is read
    before the next step falls due. A start waits for the session's next bar line.

    While a session is followed, the engine's `lastStepIndex` counts eighths of a beat
    from the session's beat 0.

    Threads: as Timeline. The session is set on the message thread (setSession) and read
    by any thread; the captured grid and the start's bar line are guarded by engineLock.
*/
class LinkTimeline final : public Timeline
{
public:
    explicit LinkTimeline (SequencerEngine& engine)
        : engine (engine) {}

    Wake wake() const noexcept override { return Wake::engineTimer; }
    float tempoUnlocked() const override;
    void prepareStart (double requestedMs) override;
    void startUnlocked (double nowMs) override;
    void stopping (bool peersFollow) override;
    void tempoChosen (float bpm) override;
    void prepareTakeOver (bool whilePlaying) override;
    void leaveUnlocked (double nowMs) override;
    void takeOverUnlocked (double nowMs) override;
    void alignNewVoiceUnlocked (size_t voiceIndex, double nowMs) override;
    void stepDueVoices() override;
    double nextDueUnlocked() const override;

    /** The session followed (owned by the caller; see SequencerEngine::setLinkSession). Message thread. */
    void setSession (LinkSession* session);
    LinkSession* getSession() const noexcept { return session.load(); }

    static constexpr int ticksPerBeat = 8;

private:
    void anchorUnlocked (const LinkSession::Timeline& timeline, double fromMs);
    double dueUnlocked (size_t voiceIndex) const;
    juce::int64 tickAtUnlocked (size_t voiceIndex, double timeMs) const;
    juce::int64 firstTickUnlocked() const;

    SequencerEngine& engine;
    std::atomic<LinkSession*> session { nullptr };

    /** The session grid as last captured, and the beat of the first step after a start
        (a bar line). Guarded by engineLock.
    */
    LinkSession::Timeline grid;
    double startBeat = 0.0;

    /** What prepareStart and prepareTakeOver asked of the session, for the call under
        the lock that follows on the same thread.
    */
    std::optional<LinkSession::Timeline> requestedStart, joined;
    double requestedStartMs = 0.0;
};
