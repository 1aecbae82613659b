// pelmora-bench-link: how closely the engine plays on a Link session's beat grid.
//
// Run it inside a network namespace that has only loopback:
//   tests/link/run-in-netns.sh build/bench/pelmora-bench-link
// (elsewhere it prints why not and joins nothing). The tests' own peer joins first
// at 120 BPM; Pelmora joins its session and plays 16 voices at 1/16 on its real
// engine timer. Both peers run on this machine, so each note-on can be set against
// the peer's own beat time for that step, on one clock. Prints:
//   link.phase_error_p50_ms, _p99_ms, _max_ms
//                            |note-on - the peer's time of that step| over every
//                            note-on of the steady run
//   link.tempo_follow_steps  after each of four tempo changes by the peer, the
//                            number of the first step (1: the next one) from which
//                            voice 1's steps lie on the peer's new grid (within
//                            0.3 ms); the worst of the four
//   link.peer_notice_ms      the longest a tempo change took to reach Pelmora
// --seconds N: the steady run (default 8).

#include "support/BenchArgs.h"
#include "support/BenchStats.h"

#include "LoopbackOnly.h"
#include "PeerProcess.h"

#include "engine/NetworkLinkSession.h"
#include "engine/SequencerEngine.h"
#include "midi/MIDIOutputManager.h"
#include "midi/VirtualMidiService.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
double hiRes() { return juce::Time::getMillisecondCounterHiRes(); }

void sleepMs (double ms) { std::this_thread::sleep_for (std::chrono::microseconds ((long long) (ms * 1000.0))); }

template <typename Condition>
bool waitFor (Condition condition, double timeoutMs = 5000.0)
{
    const auto until = hiRes() + timeoutMs;
    while (hiRes() < until)
    {
        if (condition())
            return true;
        sleepMs (1.0);
    }
    return condition();
}

std::vector<double> noteOnTimes (const VirtualMidiService& service, const juce::String& id, double fromMs)
{
    std::vector<double> times;
    for (auto& sent : service.getSentMessages (id))
        if (sent.message.isNoteOn() && sent.timeMs >= fromMs)
            times.push_back (sent.timeMs);
    return times;
}
} // namespace

int main (int argc, char** argv)
{
    const auto seconds = benchSeconds (argc, argv, 8.0);

    if (const auto why = whyNotLoopbackOnly(); ! why.empty())
    {
        std::printf ("skipped: %s\n", why.c_str());
        return 0;
    }

    PeerProcess peer ({ "--tempo", "120" });
    if (peer.readLine() != "ready")
    {
        std::printf ("skipped: the peer did not start\n");
        return 0;
    }
    sleepMs (700); // its session is then the older one, which Pelmora joins

    VirtualMidiService service;
    std::vector<juce::String> ids;
    for (int i = 0; i < SequencerEngine::maxVoices; ++i)
        ids.push_back (service.addOutput ("Out " + juce::String (i + 1), "out" + juce::String (i + 1)));

    MIDIOutputManager outputs (service);
    SequencerEngine engine (outputs);
    NetworkLinkSession session (120.0);

    while ((int) engine.voices.size() < SequencerEngine::maxVoices)
        engine.addVoice();
    {
        const juce::ScopedLock sl (engine.engineLock);
        for (size_t i = 0; i < engine.voices.size(); ++i)
        {
            auto& v = engine.voices[i];
            v.midiDeviceID = ids[i];
            v.midiDeviceName = "Out " + juce::String ((int) i + 1); // as listed: a device is known by name too
            v.division = 4; // 1/16
        }
    }

    engine.setLinkSession (&session);
    engine.setClockSource (SequencerEngine::ClockSource::Link);
    session.setEnabled (true);

    if (! waitFor ([&]
                   { return session.numPeers() >= 1 && std::abs (session.currentTempo() - 120.0) < 0.01; }))
    {
        std::printf ("skipped: the peer's session was not joined\n");
        engine.setLinkSession (nullptr);
        return 0;
    }

    const auto rawMinusEngine = []
    { return rawClockMinusEngineMs (hiRes); };

    // The steady run.
    const auto started = hiRes();
    engine.start();
    sleepMs (seconds * 1000.0);

    const auto grid = peer.timeline();
    const auto offset = rawMinusEngine();
    std::vector<double> errors;
    for (auto& id : ids)
        for (auto t : noteOnTimes (service, id, started))
            errors.push_back (std::abs (phaseErrorMs (grid, t, offset, 0.25)));

    // Tempo changes by the peer.
    int followSteps = 0;
    double noticeMs = 0.0;
    for (const auto bpm : { 140.0, 120.0, 133.0, 100.0 })
    {
        const auto asked = hiRes();
        peer.ask ("tempo " + std::to_string (bpm));
        waitFor ([&]
                 { return std::abs (session.currentTempo() - bpm) < 0.01; });
        noticeMs = std::max (noticeMs, hiRes() - asked);
        sleepMs (1500.0);

        const auto after = peer.timeline();
        const auto o = rawMinusEngine();
        const auto steps = noteOnTimes (service, ids[0], asked);

        // The first step from which every step lies on the new grid.
        auto firstOnGrid = (int) steps.size() + 1;
        for (int k = (int) steps.size() - 1; k >= 0; --k)
        {
            if (std::abs (phaseErrorMs (after, steps[(size_t) k], o, 0.25)) > 0.3)
                break;
            firstOnGrid = k + 1;
        }
        followSteps = std::max (followSteps, firstOnGrid);
    }

    engine.stop();
    engine.setLinkSession (nullptr);
    session.setEnabled (false);

    std::printf ("link.notes: %zu\n", errors.size());
    std::printf ("link.phase_error_p50_ms: %.4f\n", percentile (errors, 0.50));
    std::printf ("link.phase_error_p99_ms: %.4f\n", percentile (errors, 0.99));
    std::printf ("link.phase_error_max_ms: %.4f\n", errors.empty() ? 0.0 : *std::max_element (errors.begin(), errors.end()));
    std::printf ("link.tempo_follow_steps: %d\n", followSteps);
    std::printf ("link.peer_notice_ms: %.2f\n", noticeMs);
    return 0;
}
