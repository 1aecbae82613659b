#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

/** The tests' Link peer as a child process, spoken to line by line. */
class PeerProcess
{
public:
    explicit PeerProcess (std::vector<std::string> args)
    {
        int in[2], out[2];
        if (pipe (in) != 0 || pipe (out) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, in[0], 0);
        posix_spawn_file_actions_adddup2 (&actions, out[1], 1);
        posix_spawn_file_actions_addclose (&actions, in[1]);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        args.insert (args.begin(), PELMORA_LINK_PEER);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        if (posix_spawn (&pid, PELMORA_LINK_PEER, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        close (in[0]);
        close (out[1]);
        toPeer = in[1];
        fromPeer = out[0];
        signal (SIGPIPE, SIG_IGN);
    }

    ~PeerProcess()
    {
        if (toPeer >= 0)
        {
            send ("quit");
            close (toPeer);
        }
        if (pid > 0)
        {
            for (int i = 0; i < 200 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                usleep (10000);
            if (waitpid (pid, nullptr, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }
        if (fromPeer >= 0)
            close (fromPeer);
    }

    bool started() const { return pid > 0; }

    void send (const std::string& line)
    {
        const auto text = line + "\n";
        [[maybe_unused]] auto written = write (toPeer, text.data(), text.size());
    }

    /** The next line the peer writes, or "" after `timeoutMs`. */
    std::string readLine (int timeoutMs = 5000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            if (const auto end = buffer.find ('\n'); end != std::string::npos)
            {
                auto line = buffer.substr (0, end);
                buffer.erase (0, end + 1);
                return line;
            }

            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (until - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return {};

            pollfd p { fromPeer, POLLIN, 0 };
            if (poll (&p, 1, (int) left) <= 0)
                continue;

            char chunk[512];
            const auto n = read (fromPeer, chunk, sizeof (chunk));
            if (n <= 0)
                return {};
            buffer.append (chunk, (size_t) n);
        }
    }

    /** Sends a command and returns the peer's answer. */
    std::string ask (const std::string& command)
    {
        send (command);
        return readLine();
    }

    struct Status
    {
        double tempo = 0.0;
        bool playing = false;
        int peers = -1;
    };

    Status status()
    {
        std::istringstream in (ask ("status"));
        std::string word;
        Status s;
        in >> word >> s.tempo >> s.playing >> s.peers;
        return s;
    }

    /** The peer's grid: its clock's now (us), the beat then, the tempo. */
    struct Timeline
    {
        long long micros = 0;
        double beat = 0.0, tempo = 0.0;
    };

    Timeline timeline()
    {
        std::istringstream in (ask ("timeline"));
        std::string word;
        Timeline t;
        in >> word >> t.micros >> t.beat >> t.tempo;
        return t;
    }

private:
    pid_t pid = -1;
    int toPeer = -1, fromPeer = -1;
    std::string buffer;
};

#include <time.h>

/** The library's clock on Linux (CLOCK_MONOTONIC_RAW) in ms minus the engine's time base
    (the high-resolution counter, CLOCK_MONOTONIC) in ms, read back to back: what turns
    the peer's times into the engine's.
*/
template <typename EngineNowMs>
double rawClockMinusEngineMs (EngineNowMs engineNowMs)
{
    const auto before = engineNowMs();
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC_RAW, &ts);
    const auto after = engineNowMs();
    const auto rawMs = (double) ts.tv_sec * 1000.0 + (double) (ts.tv_nsec / 1000) / 1000.0;
    return rawMs - 0.5 * (before + after);
}

/** Where an engine moment (ms) falls on the peer's grid, in beats. */
inline double peerBeatAt (const PeerProcess::Timeline& t, double engineMs, double rawMinusEngineMs)
{
    const auto micros = (engineMs + rawMinusEngineMs) * 1000.0;
    return t.beat + (micros - (double) t.micros) / 1.0e6 * t.tempo / 60.0;
}

/** How far an engine moment lies from the nearest position of a grid of `beatsPerStep`
    on the peer's timeline, in ms (negative: early).
*/
inline double phaseErrorMs (const PeerProcess::Timeline& t, double engineMs, double rawMinusEngineMs, double beatsPerStep)
{
    const auto b = peerBeatAt (t, engineMs, rawMinusEngineMs);
    const auto nearest = std::round (b / beatsPerStep) * beatsPerStep;
    return (b - nearest) * 60000.0 / t.tempo;
}
