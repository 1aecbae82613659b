// pelmora-jack-recorder: a JACK client of the tests' own. It records the MIDI that
// reaches its input port, each event with the cycle it came in (the cycle's first frame,
// the transport's state and frame then) and its frame within the cycle, and writes what
// it heard as text for the host tests to check against the exact grid.
//
// Optionally it is the transport master: the timebase callback gives a tempo (and a
// tempo change at a beat), it starts the transport from frame 0, relocates it (loops,
// each once, in order) and stops it after a number of rolled frames, all from its process callback,
// so each happens at a known cycle.
//
// Usage: pelmora-jack-recorder --server NAME --out FILE [options]
//   --name CLIENT          its client name (default "recorder"); its port is CLIENT:in
//   --connect PATTERN      waits for a MIDI output whose name matches PATTERN (a regular
//                          expression) and connects the first to the input
//   --ready FILE           written once the port is there (and connected)
//   --master BPM           timebase master at BPM, and the transport's owner: it starts
//                          the transport once something is connected to the input
//   --change BEAT:BPM      with --master: the tempo from BEAT on
//   --loop AT:TO           with --master: once the transport frame reaches AT, locate to TO;
//                          given again, the next loop once the transport is back before its AT
//   --roll FRAMES          with --master: stop after this many frames rolled
//   --tail CYCLES          cycles recorded after the stop (default 40)
//   --timeout SECONDS      give up (and still write what was heard) after this (default 30)
// Without --master it records until SIGTERM or SIGINT (or the timeout).
//
// Output lines:
//   cycle INDEX FRAME_TIME STATE TRANSPORT_FRAME NFRAMES BPM   (BPM 0 without BBT)
//   midi CYCLE OFFSET HEX...
//   end CYCLES EVENTS DROPPED
// Exit status 0 when it wrote the file, 1 on a fault (with a message on stderr).

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Cycle
{
    jack_nframes_t frameTime;
    jack_transport_state_t state;
    jack_nframes_t transportFrame;
    jack_nframes_t numFrames;
    double bpm;
};

struct Event
{
    unsigned cycle;
    jack_nframes_t offset;
    unsigned size;
    unsigned char data[4];
};

struct Options
{
    std::string server, name = "recorder", out, connect, ready;
    double masterBpm = 0.0, changeBeat = -1.0, changeBpm = 0.0;
    std::vector<std::pair<long, long>> loops; // AT, TO
    long roll = -1;
    int tail = 40;
    double timeout = 30.0;
};

/** The master's tempo map: `bpm` from beat 0, `changeBpm` from `changeBeat` on. */
struct TempoMap
{
    double rate, bpm, changeBeat, changeBpm;

    double changeFrame() const { return changeBeat * 60.0 / bpm * rate; }

    double beatAt (double frame) const
    {
        if (changeBeat < 0.0 || frame < changeFrame())
            return frame * bpm / (60.0 * rate);
        return changeBeat + (frame - changeFrame()) * changeBpm / (60.0 * rate);
    }

    double bpmAt (double frame) const { return changeBeat < 0.0 || frame < changeFrame() ? bpm : changeBpm; }
};

constexpr size_t maxCycles = 1 << 16;
constexpr size_t maxEvents = 1 << 16;

struct Recorder
{
    Options options;
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    TempoMap tempo {};

    std::vector<Cycle> cycles;
    std::vector<Event> events;
    std::atomic<size_t> numCycles { 0 }, numEvents { 0 };
    std::atomic<unsigned> dropped { 0 };

    // The transport's owner, on the process thread.
    enum class Phase
    {
        waiting,
        starting,
        rolling,
        stopped,
        done
    };
    std::atomic<Phase> phase { Phase::waiting };
    size_t loopsDone = 0;
    bool loopArmed = true; // the transport lies before the next loop's AT
    long rolled = 0;
    int tailLeft = 0;
    std::atomic<bool> serverGone { false };
};

std::atomic<bool> stopRequested { false };

extern "C" void onSignal (int) { stopRequested = true; }

int process (jack_nframes_t numFrames, void* arg)
{
    auto& r = *static_cast<Recorder*> (arg);
    jack_position_t pos;
    const auto state = jack_transport_query (r.client, &pos);
    const auto index = r.numCycles.load (std::memory_order_relaxed);

    if (index < maxCycles)
    {
        r.cycles[index] = { jack_last_frame_time (r.client), state, pos.frame, numFrames, (pos.valid & JackPositionBBT) != 0 ? pos.beats_per_minute : 0.0 };

        auto* buffer = jack_port_get_buffer (r.input, numFrames);
        const auto count = jack_midi_get_event_count (buffer);
        for (uint32_t i = 0; i < count; ++i)
        {
            jack_midi_event_t e;
            const auto n = r.numEvents.load (std::memory_order_relaxed);
            if (jack_midi_event_get (&e, buffer, i) != 0 || n >= maxEvents)
            {
                r.dropped.fetch_add (1);
                continue;
            }
            auto& out = r.events[n];
            out.cycle = (unsigned) index;
            out.offset = e.time;
            out.size = (unsigned) std::min<size_t> (e.size, sizeof (out.data));
            std::memcpy (out.data, e.buffer, out.size);
            r.numEvents.store (n + 1, std::memory_order_release);
        }
        r.numCycles.store (index + 1, std::memory_order_release);
    }

    if (r.options.masterBpm <= 0.0)
        return 0;

    // The transport's course: start from frame 0, take each loop once, stop after `roll` frames.
    switch (r.phase.load())
    {
        case Recorder::Phase::starting:
            if (state == JackTransportRolling)
                r.phase = Recorder::Phase::rolling;
            else if (state == JackTransportStopped)
                jack_transport_start (r.client);
            break;
        case Recorder::Phase::rolling:
            if (state != JackTransportRolling)
                break;
            r.rolled += (long) numFrames;
            if (r.options.roll >= 0 && r.rolled >= r.options.roll)
            {
                jack_transport_stop (r.client);
                r.tailLeft = r.options.tail;
                r.phase = Recorder::Phase::stopped;
            }
            else if (r.loopsDone < r.options.loops.size())
            {
                const auto [at, to] = r.options.loops[r.loopsDone];
                const auto reached = (long) (pos.frame + numFrames) >= at;
                if (reached && r.loopArmed)
                {
                    ++r.loopsDone;
                    r.loopArmed = false; // until a cycle shows the locate done
                    jack_transport_locate (r.client, (jack_nframes_t) to);
                }
                else if (! reached)
                {
                    r.loopArmed = true;
                }
            }
            break;
        case Recorder::Phase::stopped:
            if (state == JackTransportStopped && --r.tailLeft <= 0)
                r.phase = Recorder::Phase::done;
            break;
        case Recorder::Phase::waiting:
        case Recorder::Phase::done:
            break;
    }
    return 0;
}

void timebase (jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg)
{
    const auto& tempo = static_cast<Recorder*> (arg)->tempo;
    const auto beat = tempo.beatAt ((double) pos->frame);
    const auto wholeBeats = std::floor (beat);

    pos->valid = JackPositionBBT;
    pos->beats_per_bar = 4.0f;
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = 1920.0;
    pos->beats_per_minute = tempo.bpmAt ((double) pos->frame);
    pos->bar = (int32_t) (wholeBeats / 4.0) + 1;
    pos->beat = (int32_t) std::fmod (wholeBeats, 4.0) + 1;
    pos->tick = (int32_t) ((beat - wholeBeats) * pos->ticks_per_beat);
    pos->bar_start_tick = (double) (pos->bar - 1) * 4.0 * pos->ticks_per_beat;
}

void onShutdown (void* arg) { static_cast<Recorder*> (arg)->serverGone = true; }

bool parse (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string v = argv[++i];
        if (a == "--server")
            o.server = v;
        else if (a == "--name")
            o.name = v;
        else if (a == "--out")
            o.out = v;
        else if (a == "--connect")
            o.connect = v;
        else if (a == "--ready")
            o.ready = v;
        else if (a == "--master")
            o.masterBpm = std::atof (v.c_str());
        else if (a == "--change" && std::sscanf (v.c_str(), "%lf:%lf", &o.changeBeat, &o.changeBpm) == 2)
            continue;
        else if (long at = 0, to = 0; a == "--loop" && std::sscanf (v.c_str(), "%ld:%ld", &at, &to) == 2 && at >= 0)
            o.loops.push_back ({ at, to });
        else if (a == "--roll")
            o.roll = std::atol (v.c_str());
        else if (a == "--tail")
            o.tail = std::atoi (v.c_str());
        else if (a == "--timeout")
            o.timeout = std::atof (v.c_str());
        else
            return false;
    }
    return ! o.server.empty() && ! o.out.empty();
}

bool writeOut (const Recorder& r)
{
    auto* f = std::fopen (r.options.out.c_str(), "w");
    if (f == nullptr)
        return false;

    const auto cycles = r.numCycles.load (std::memory_order_acquire);
    const auto events = r.numEvents.load (std::memory_order_acquire);
    for (size_t i = 0; i < cycles; ++i)
    {
        const auto& c = r.cycles[i];
        const char* state = c.state == JackTransportRolling    ? "rolling"
                            : c.state == JackTransportStarting ? "starting"
                            : c.state == JackTransportStopped  ? "stopped"
                                                               : "other";
        std::fprintf (f, "cycle %zu %u %s %u %u %.6f\n", i, c.frameTime, state, c.transportFrame, c.numFrames, c.bpm);
    }
    for (size_t i = 0; i < events; ++i)
    {
        const auto& e = r.events[i];
        std::fprintf (f, "midi %u %u", e.cycle, e.offset);
        for (unsigned b = 0; b < e.size; ++b)
            std::fprintf (f, " %02x", e.data[b]);
        std::fprintf (f, "\n");
    }
    std::fprintf (f, "end %zu %zu %u\n", cycles, events, r.dropped.load());
    return std::fclose (f) == 0;
}

template <typename Condition>
bool waitFor (Condition&& done, double seconds, const Recorder& r)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! done())
    {
        if (stopRequested || r.serverGone || std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    Recorder r;
    if (! parse (argc, argv, r.options))
    {
        std::fprintf (stderr, "usage: %s --server NAME --out FILE [--name CLIENT] [--connect PATTERN] [--ready FILE]\n"
                              "       [--master BPM [--change BEAT:BPM] [--loop AT:TO]... [--roll FRAMES] [--tail CYCLES]] [--timeout S]\n",
                      argv[0]);
        return 1;
    }

    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);
    r.cycles.resize (maxCycles);
    r.events.resize (maxEvents);

    jack_status_t status;
    r.client = jack_client_open (r.options.name.c_str(),
                                 (jack_options_t) (JackNoStartServer | JackUseExactName | JackServerName),
                                 &status,
                                 r.options.server.c_str());
    if (r.client == nullptr)
    {
        std::fprintf (stderr, "recorder: no JACK server \"%s\" to join (status 0x%x)\n", r.options.server.c_str(), (unsigned) status);
        return 1;
    }

    const auto fail = [&r] (const char* what)
    {
        std::fprintf (stderr, "recorder: %s\n", what);
        writeOut (r);
        jack_client_close (r.client);
        return 1;
    };

    r.tempo = { (double) jack_get_sample_rate (r.client), r.options.masterBpm, r.options.changeBeat, r.options.changeBpm };
    r.input = jack_port_register (r.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (r.input == nullptr)
        return fail ("cannot register its MIDI input");
    jack_set_process_callback (r.client, process, &r);
    jack_on_shutdown (r.client, onShutdown, &r);
    if (r.options.masterBpm > 0.0 && jack_set_timebase_callback (r.client, 0, timebase, &r) != 0)
        return fail ("cannot become the timebase master");
    if (jack_activate (r.client) != 0)
        return fail ("cannot activate");

    if (r.options.masterBpm > 0.0)
    {
        jack_transport_stop (r.client);
        jack_transport_locate (r.client, 0);
    }

    const auto start = std::chrono::steady_clock::now();
    const auto left = [&]
    { return r.options.timeout - std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(); };

    if (! r.options.connect.empty())
    {
        const auto inputName = std::string (jack_get_client_name (r.client)) + ":in";
        // The port may be there before its client is active, which refuses connections.
        const auto connectFirst = [&]
        {
            auto** names = jack_get_ports (r.client, r.options.connect.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
            const auto done = names != nullptr && jack_connect (r.client, names[0], inputName.c_str()) == 0;
            jack_free (names);
            return done;
        };
        if (! waitFor (connectFirst, left(), r))
            return fail (("no MIDI output matching " + r.options.connect + " to connect appeared").c_str());
    }

    if (! r.options.ready.empty())
        if (auto* f = std::fopen (r.options.ready.c_str(), "w"))
            std::fclose (f);

    if (r.options.masterBpm > 0.0)
    {
        // Once the host has connected its output (when not connected here), from a
        // standing transport at frame 0.
        if (! waitFor ([&]
                       { return jack_port_connected (r.input) > 0; },
                       left(),
                       r))
            return fail ("nothing was connected to the input");
        jack_position_t pos;
        if (! waitFor ([&]
                       { return jack_transport_query (r.client, &pos) == JackTransportStopped && pos.frame == 0; },
                       left(),
                       r))
            return fail ("the transport did not stand at frame 0");
        r.phase = Recorder::Phase::starting;
        if (! waitFor ([&]
                       { return r.phase == Recorder::Phase::done; },
                       left(),
                       r))
            return fail (r.serverGone ? "the server went away" : "the transport did not run its course in time");
    }
    else
    {
        waitFor ([]
                 { return false; },
                 left(),
                 r);
        if (r.serverGone)
            return fail ("the server went away");
    }

    jack_deactivate (r.client);
    const auto written = writeOut (r);
    jack_client_close (r.client);
    if (! written)
        std::fprintf (stderr, "recorder: cannot write %s\n", r.options.out.c_str());
    return written ? 0 : 1;
}
