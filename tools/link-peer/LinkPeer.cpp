// A Link peer for the tests: reads one command a line on stdin, answers one line on
// stdout.
//   tempo <bpm>     sets the session tempo              -> ok
//   start | stop    shared Play (beat 0 on the next bar) or Stop -> ok
//   sync on|off     start/stop sync                      -> ok
//   status          -> status <tempo> <playing 0|1> <peers>
//   timeline        -> timeline <now us> <beat at now, quantum 4> <tempo>
//                      (times of the library's clock, CLOCK_MONOTONIC_RAW on Linux)
//   quit
// Options: --tempo <bpm> (120), --sync (start/stop sync on from the start).

#include "LoopbackOnly.h"

#include <ableton/Link.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    double tempo = 120.0;
    bool sync = false;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--tempo") == 0 && i + 1 < argc)
            tempo = std::atof (argv[++i]);
        else if (std::strcmp (argv[i], "--sync") == 0)
            sync = true;
    }

    if (const auto why = whyNotLoopbackOnly(); ! why.empty())
    {
        std::printf ("skip: %s\n", why.c_str());
        return 77;
    }

    ableton::Link link (tempo);
    link.enableStartStopSync (sync);
    link.enable (true);
    std::printf ("ready\n");
    std::fflush (stdout);

    const double quantum = 4.0;
    std::string line;

    while (std::getline (std::cin, line))
    {
        const auto now = link.clock().micros();
        auto state = link.captureAppSessionState();

        if (line.rfind ("tempo ", 0) == 0)
        {
            state.setTempo (std::atof (line.c_str() + 6), now);
            link.commitAppSessionState (state);
            std::printf ("ok\n");
        }
        else if (line == "start" || line == "stop")
        {
            state.setIsPlayingAndRequestBeatAtTime (line == "start", now, 0.0, quantum);
            link.commitAppSessionState (state);
            std::printf ("ok\n");
        }
        else if (line == "sync on" || line == "sync off")
        {
            link.enableStartStopSync (line == "sync on");
            std::printf ("ok\n");
        }
        else if (line == "status")
        {
            std::printf ("status %.6f %d %d\n", state.tempo(), state.isPlaying() ? 1 : 0, (int) link.numPeers());
        }
        else if (line == "timeline")
        {
            std::printf ("timeline %lld %.9f %.9f\n", (long long) now.count(), state.beatAtTime (now, quantum), state.tempo());
        }
        else if (line == "quit")
        {
            break;
        }
        else
        {
            std::printf ("error unknown command\n");
        }

        std::fflush (stdout);
    }

    link.enable (false);
    return 0;
}
