// The Link session over the network, on the Debian library of the Ableton Link
// protocol (header-only, over standalone asio).

#include "NetworkLinkSession.h"

#include <ableton/Link.hpp>

#include <chrono>
#include <cmath>

// Holds the Link object and converts its session states, whose times are in microseconds of the
// session clock, into timelines in engine milliseconds.
struct NetworkLinkSession::Impl
{
    explicit Impl (double bpm)
        : link (bpm) {}

    /** Engine ms minus the session clock's ms, read back to back: the session's clock
        and the high-resolution counter are different monotonic clocks, so the offset
        is measured at every capture rather than once.
    */
    double clockOffsetMs (std::chrono::microseconds& sessionNow) const
    {
        // The session clock is read between two counter reads and paired with their midpoint,
        // which halves the worst error if the thread is held up in between. With reads of 1000.0
        // and 1000.2 around a session time of 400 ms, the offset is 600.1.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        sessionNow = link.clock().micros();
        const auto after = juce::Time::getMillisecondCounterHiRes();
        return 0.5 * (before + after) - (double) sessionNow.count() / 1000.0;
    }

    static Timeline toTimeline (const ableton::Link::SessionState& state, std::chrono::microseconds sessionNow, double offsetMs)
    {
        Timeline t;
        t.tempo = state.tempo();
        // refMs and refBeat describe the same instant, the sessionNow the offset was measured at,
        // so the beat at another time follows from them and the tempo.
        t.refMs = (double) sessionNow.count() / 1000.0 + offsetMs;
        t.refBeat = state.beatAtTime (sessionNow, quantum);
        t.isPlaying = state.isPlaying();
        t.playStateMs = (double) state.timeForIsPlaying().count() / 1000.0 + offsetMs;
        return t;
    }

    ableton::Link link;
};

NetworkLinkSession::NetworkLinkSession (double initialTempo)
    : impl (std::make_unique<Impl> (juce::jlimit (20.0, 999.0, initialTempo)))
    , tempoNow (juce::jlimit (20.0, 999.0, initialTempo))
{
    // Link calls these back on a thread of its own. Each of the first two stores its value in an
    // atomic before notifying, so a listener that reads currentTempo() or numPeers() already gets
    // the new one.
    impl->link.setTempoCallback ([this] (double bpm)
                                 {
                                     tempoNow = bpm;
                                     if (onTimelineChanged)
                                         onTimelineChanged(); });
    impl->link.setNumPeersCallback ([this] (std::size_t n)
                                    {
                                        peers = (int) n;
                                        if (onTimelineChanged)
                                            onTimelineChanged(); });
    impl->link.setStartStopCallback ([this] (bool playing)
                                     {
                                         if (onStartStop)
                                             onStartStop (playing); });
}

NetworkLinkSession::~NetworkLinkSession()
{
    // Leaves the session while the members that the callbacks use still exist.
    impl->link.enable (false);
}

void NetworkLinkSession::setEnabled (bool shouldBeEnabled) { impl->link.enable (shouldBeEnabled); }
bool NetworkLinkSession::isEnabled() const { return impl->link.isEnabled(); }
void NetworkLinkSession::setStartStopSyncEnabled (bool shouldBeEnabled) { impl->link.enableStartStopSync (shouldBeEnabled); }
bool NetworkLinkSession::isStartStopSyncEnabled() const { return impl->link.isStartStopSyncEnabled(); }
// The stored count is whatever the last callback gave, so a disabled session reports 0 instead.
int NetworkLinkSession::numPeers() const { return impl->link.isEnabled() ? peers.load() : 0; }
double NetworkLinkSession::currentTempo() const { return tempoNow.load(); }

LinkSession::Timeline NetworkLinkSession::captureOnEngineThread()
{
    // Link keeps a separate capture for the audio thread, which does not block; the app variant
    // below is for other threads.
    const auto state = impl->link.captureAudioSessionState();
    std::chrono::microseconds sessionNow {};
    const auto offset = impl->clockOffsetMs (sessionNow);
    return Impl::toTimeline (state, sessionNow, offset);
}

LinkSession::Timeline NetworkLinkSession::captureOnAppThread()
{
    const auto state = impl->link.captureAppSessionState();
    std::chrono::microseconds sessionNow {};
    const auto offset = impl->clockOffsetMs (sessionNow);
    return Impl::toTimeline (state, sessionNow, offset);
}

void NetworkLinkSession::setTempo (double bpm)
{
    // jlimit lets NaN through, as every comparison with it is false, so it has to be stopped
    // before the clamp.
    if (! std::isfinite (bpm))
        return;

    // A captured state is a local copy: the change reaches the session only with the commit.
    auto state = impl->link.captureAppSessionState();
    state.setTempo (juce::jlimit (20.0, 999.0, bpm), impl->link.clock().micros());
    impl->link.commitAppSessionState (state);
    // Stored here as well, so currentTempo() is right on return without waiting for the callback.
    tempoNow = state.tempo();
}

LinkSession::Timeline NetworkLinkSession::requestStart()
{
    // The one sessionNow serves both the request and the returned timeline, so the caller gets the
    // grid as it stands after the request, measured at the moment the start was asked for.
    auto state = impl->link.captureAppSessionState();
    std::chrono::microseconds sessionNow {};
    const auto offset = impl->clockOffsetMs (sessionNow);

    // Alone, beat 0 falls on now; with peers, on the session's next bar. A start that
    // a peer's shared Play caused finds the transport already playing and keeps its time.
    if (impl->link.isStartStopSyncEnabled() && ! state.isPlaying())
        state.setIsPlayingAndRequestBeatAtTime (true, sessionNow, 0.0, quantum);
    else if (! state.isPlaying())
        state.requestBeatAtTime (0.0, sessionNow, quantum);

    // For a transport that was already playing, the state goes back as it was captured.
    impl->link.commitAppSessionState (state);
    return Impl::toTimeline (state, sessionNow, offset);
}

void NetworkLinkSession::requestStop()
{
    // Without start/stop sync the stop stays local, just as requestStart() then moves the beat but
    // leaves the shared playing flag alone.
    if (! impl->link.isStartStopSyncEnabled())
        return;

    auto state = impl->link.captureAppSessionState();
    // An already stopped transport keeps the time of its first stop.
    if (! state.isPlaying())
        return;

    state.setIsPlaying (false, impl->link.clock().micros());
    impl->link.commitAppSessionState (state);
}
