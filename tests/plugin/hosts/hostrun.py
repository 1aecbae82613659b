"""What the real-host tests share: a dummy JACK server of the test's own, the processes
it runs (each ended on every path), the known set and its LV2 state, and the check of
a recording (pelmora-jack-recorder's text) against the exact beat grid."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000
PERIOD = 256
URI = "https://pelmora.app/plugins/pelmora"


class Fault(Exception):
    """The test fails with this message."""


def need(*tools):
    missing = [t for t in tools if shutil.which(t) is None and not os.path.exists(t)]
    if missing:
        raise Fault("missing: %s (scripts/install-deps.sh installs the host test packages)" % " ".join(missing))


class Run:
    """A temporary folder, a dummy JACK server named after the test, and every process
    started for it; leaving the block ends them all (the whole process group of each),
    also when the test fails."""

    def __init__(self, name, keep=False):
        self.name = "%s-%d" % (name, os.getpid())
        self.dir = tempfile.mkdtemp(prefix="pelmora-%s-" % name)
        self.keep = keep or os.environ.get("PELMORA_KEEP_HOST_RUN") == "1"
        self.procs = []
        self.env = dict(os.environ)
        self.env.update({"JACK_DEFAULT_SERVER": self.name, "JACK_NO_AUDIO_RESERVATION": "1",
                         "JACK_NO_START_SERVER": "1", "LC_ALL": "C"})

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        for p, _ in reversed(self.procs):
            self.end(p)
        if self.keep:
            print("the run's folder, kept: %s" % self.dir)
        if kind is not None or self.keep:
            for _, log in self.procs:
                if log and os.path.exists(log):
                    with open(log, errors="replace") as f:
                        tail = f.read()[-3000:]
                    print("---- %s (end)\n%s" % (os.path.basename(log), tail))
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def start(self, args, log, env=None, stdin=subprocess.DEVNULL, **kwargs):
        """Starts a process in a group of its own, its output in the run's file `log`.
        stdin=subprocess.PIPE gives it an input that stays open until the run ends."""
        logpath = self.path(log)
        with open(logpath, "w") as out:
            p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, stdin=stdin,
                                 env=env or self.env, cwd=self.dir, start_new_session=True, **kwargs)
        self.procs.append((p, logpath))
        return p

    @staticmethod
    def end(p, grace=3.0):
        """SIGTERM to the process's group, then SIGKILL when it has not ended."""
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
                p.wait(grace)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
            except ProcessLookupError:
                pass
        else:
            try:  # children it left behind in its group
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    def jack(self):
        """Starts the dummy server and waits until a client can join it. It is
        synchronous (-S), each cycle waiting for the whole graph: a busy asynchronous
        server lets a late client miss a cycle, and its clients see the transport a
        cycle apart. A slow client is not thrown out (-t)."""
        need("jackd", "jack_lsp")
        server = self.start(["jackd", "-n", self.name, "--no-realtime", "-S", "-t", "10000", "-d", "dummy",
                             "-r", str(RATE), "-p", str(PERIOD)], "jackd.log")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if server.poll() is not None:
                raise Fault("jackd ended at once (status %s)" % server.returncode)
            # The server by JACK_DEFAULT_SERVER: jack_lsp's -s reads freed memory for some names.
            if subprocess.run(["jack_lsp"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return server
            time.sleep(0.1)
        raise Fault("the dummy JACK server %s did not come up" % self.name)

    def wait(self, p, seconds, what):
        """p's exit status; a Fault when it runs longer than `seconds`."""
        try:
            return p.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Fault("%s did not end within %d s" % (what, seconds))


def wait_for_file(path, proc, seconds):
    """Waits until `proc` has made `path`; a Fault when it ends first or takes too long."""
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if proc.poll() is not None:
            raise Fault("%s ended (status %s) before it was ready" % (proc.args[0], proc.returncode))
        if time.monotonic() > deadline:
            raise Fault("%s was not ready within %d s" % (proc.args[0], seconds))
        time.sleep(0.05)


# The known set: every step sounds with a fixed note (lock 1 keeps every step, no
# mutation, no humanize), so every note of the grid is known. Channel -> (beats a step,
# note; None: any note).
VOICES = {1: (0.5, 60), 2: (0.25, 72)}


def known_set():
    voices = []
    for channel, (beats, note) in sorted(VOICES.items()):
        division = {0.5: 3, 0.25: 4}[beats]
        voices.append({"midiChannel": channel, "active": True, "lockToGlobalTempo": True, "division": division,
                       "sequenceLength": 8, "scale": 0, "rootNote": 0, "octaveMin": 3, "octaveMax": 5,
                       "lock": 1.0, "mutation": 0.0, "gateProbability": 1.0, "velocity": 100, "humanize": 0.0,
                       "isMuted": False, "isSolo": False, "sequence": [note] * 32, "gatePattern": [True] * 32})
    return json.dumps({"version": "1.1", "globalParameters": {"tempo": 120.0, "syncOffsetMs": 0.0},
                       "voices": voices}).encode()


def juce_base64(data):
    """The framework's own text form of a block of bytes (what its LV2 state holds):
    the size, a dot, then six bits a character from the lowest bit up."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    bits = int.from_bytes(data, "little")
    return "%d.%s" % (len(data), "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))


def write_lv2_state(folder, label="Known grid", set_text=None, ports=()):
    """An LV2 state folder holding the known set (or `set_text`): `jalv -l FOLDER` loads
    it, and on an LV2 path it is also a preset named `label`. `ports` are (symbol,
    value) pairs of control port values to keep beside the state, as a host's own
    preset keeps them."""
    port_values = "".join('  lv2:port [ lv2:symbol "%s" ; pset:value %s ] ;\n' % (symbol, float(value))
                          for symbol, value in ports)
    os.makedirs(folder, exist_ok=True)
    prefixes = ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n")
    with open(os.path.join(folder, "manifest.ttl"), "w") as f:
        f.write(prefixes + "<state.ttl> a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:seeAlso <state.ttl> .\n" % URI)
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write(prefixes + '<> a pset:Preset ;\n  lv2:appliesTo <%s> ;\n  rdfs:label "%s" ;\n%s'
                '  state:state [ <%s:StateString> "%s" ] .\n'
                % (URI, label, port_values, URI, juce_base64(set_text.encode() if set_text is not None else known_set())))


VST3_CLASS_ID = "ABCDEF019182FAEB506C6D72506C6D31"  # the plugin's processor, as the VST3 bundle names it


def write_vst3_preset(path):
    """A VST3 preset file holding the known set as the plugin's component state (the
    set's JSON, which the plugin reads as its state): the header (magic, version, class
    ID, where the chunk list is), the state, and the list of its one chunk."""
    import struct
    state = known_set()
    header = b"VST3" + struct.pack("<i", 1) + VST3_CLASS_ID.encode()
    list_at = len(header) + 8 + len(state)
    chunks = b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", len(header) + 8, len(state))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + struct.pack("<q", list_at) + state + chunks)


# ---- the recording and its check ----------------------------------------------------

class Recording:
    def __init__(self, path):
        self.cycles, self.events, ended = [], [], False
        with open(path) as f:
            for line in f:
                w = line.split()
                if w[0] == "cycle":
                    self.cycles.append({"time": int(w[2]), "state": w[3], "frame": int(w[4]),
                                        "n": int(w[5]), "bpm": float(w[6])})
                elif w[0] == "midi":
                    self.events.append((int(w[1]), int(w[2]), [int(b, 16) for b in w[3:]]))
                elif w[0] == "end":
                    ended, self.dropped = True, int(w[3])
        if not ended:
            raise Fault("the recording %s is cut short" % path)
        if self.dropped:
            raise Fault("the recorder dropped %d events" % self.dropped)

    def notes(self):
        """(cycle, offset, on, channel, note) of every note message, in order."""
        out = []
        for cycle, offset, data in self.events:
            if len(data) == 3 and data[0] & 0xE0 == 0x80:
                on = data[0] & 0xF0 == 0x90 and data[2] > 0
                out.append((cycle, offset, on, (data[0] & 0x0F) + 1, data[1]))
        return out


class TempoMap:
    def __init__(self, bpm, change=None):
        self.bpm, self.change = bpm, change  # change: (beat, bpm)

    def change_frame(self):
        return self.change[0] * 60.0 / self.bpm * RATE

    def beat_at(self, frame):
        if self.change is None or frame < self.change_frame():
            return frame * self.bpm / (60.0 * RATE)
        return self.change[0] + (frame - self.change_frame()) * self.change[1] / (60.0 * RATE)

    def frame_at(self, beat):
        if self.change is None or beat < self.change[0]:
            return beat * 60.0 / self.bpm * RATE
        return self.change_frame() + (beat - self.change[0]) * 60.0 / self.change[1] * RATE


def stretches(rec, timeline):
    """The stretches in which the host rolled: (first cycle, last cycle, first frame,
    end frame) on the host timeline, where `timeline(cycle)` gives a cycle's first
    frame on it or None when the host stood. A stretch ends where the frames jump."""
    out, current = [], None
    for i in range(len(rec.cycles)):
        frame = timeline(i)
        if frame is not None and current is not None and frame == current[3]:
            current[1], current[3] = i, frame + rec.cycles[i]["n"]
            continue
        if current is not None:
            out.append(tuple(current))
            current = None
        if frame is not None:
            current = [i, i, frame, frame + rec.cycles[i]["n"]]
    if current is not None:
        out.append(tuple(current))
    return out


def check_grid(rec, tempo, timeline, voices=VOICES, tolerance=0.5, shift=0, upto=None):
    """Every note-on of the recording lies on its voice's grid within `tolerance`
    samples of the exact moment, with its voice's note; in each rolling stretch every
    grid moment has its note-on; every note ends where its step ends or, at the
    stretch's end (a relocation, Stop), in the first cycle after it, at its start; and
    nothing sounds at the end. `shift` is what the host's output lags its timeline by.
    With `upto`, only what happens before that frame of the timeline is checked.
    Returns the figures (counts, the largest error) for the report."""
    runs = stretches(rec, timeline)
    if not runs:
        raise Fault("the host never rolled")
    faults, worst, ons = [], 0.0, 0
    sounding = {}
    run_of_cycle = {}
    for k, (c0, c1, _, _) in enumerate(runs):
        for c in range(c0, c1 + 1):
            run_of_cycle[c] = k
    onsets = {k: {ch: [] for ch in voices} for k in range(len(runs))}

    for cycle, offset, on, channel, note in rec.notes():
        k = run_of_cycle.get(cycle)
        if upto is not None and k is not None and timeline(cycle) + offset - shift >= upto:
            continue
        if on:
            ons += 1
            if k is None:
                faults.append("a note-on in cycle %d, where the host stood or had not yet rolled" % cycle)
                continue
            if channel not in voices:
                faults.append("a note-on on channel %d, which no voice plays" % channel)
                continue
            beats, expected_note = voices[channel]
            frame = timeline(cycle) + offset - shift
            step = round(tempo.beat_at(frame) / beats)
            exact = tempo.frame_at(step * beats)
            worst = max(worst, abs(frame - exact))
            if abs(frame - exact) > tolerance:
                faults.append("channel %d: a note-on at frame %d, %.3f samples off step %d (%.3f)"
                              % (channel, frame, frame - exact, step, exact))
            if expected_note is not None and note != expected_note:
                faults.append("channel %d: note %d, not %d" % (channel, note, expected_note))
            if (channel, note) in sounding:
                faults.append("channel %d: note %d began again while it sounded" % (channel, note))
            onsets[k][channel].append(step)
            sounding[(channel, note)] = (k, tempo.frame_at((step + 1) * beats))
            continue

        if (channel, note) not in sounding:
            continue  # a host's own all-notes-off at Stop
        run, end = sounding.pop((channel, note))
        if k == run:
            frame = timeline(cycle) + offset - shift
            if abs(frame - end) > tolerance:
                faults.append("channel %d: note %d ends at frame %d, not at its step's end %.3f"
                              % (channel, note, frame, end))
        else:
            # Ended by the relocation or Stop: at the start of the first cycle after its stretch.
            if cycle != runs[run][1] + 1 or offset > shift:
                faults.append("channel %d: note %d of a stretch that ended in cycle %d ends only in cycle %d at %d"
                              % (channel, note, runs[run][1], cycle, offset))
    if upto is not None:
        sounding = {key: v for key, v in sounding.items() if v[1] < upto - tolerance}
        runs = [(c0, c1, first, min(end, upto)) for c0, c1, first, end in runs]
    if sounding:
        faults.append("notes still sound at the end: %s" % sorted(sounding))

    for k, (_, _, first, end) in enumerate(runs):
        for channel, (beats, _) in voices.items():
            got = onsets[k][channel]
            lo = tempo.beat_at(first + shift) / beats
            hi = tempo.beat_at(end + shift) / beats
            want = [s for s in range(int(lo) - 1, int(hi) + 2)
                    if first + shift - 0.5 <= tempo.frame_at(s * beats) < end + shift - 0.5]
            if got != want:
                faults.append("stretch %d (frames %d to %d), channel %d: steps %s, expected %s"
                              % (k, first, end, channel, short(got), short(want)))
    if faults:
        raise Fault("%d faults:\n  %s" % (len(faults), "\n  ".join(faults[:20])))
    return {"stretches": len(runs), "note_ons": ons, "worst_error_samples": worst,
            "frames": [(first, end) for _, _, first, end in runs]}


def short(steps):
    return steps if len(steps) < 8 else "%s ... %s (%d)" % (steps[:3], steps[-3:], len(steps))


def main(test):
    """Runs `test()` and turns a Fault into a failed test with its message. SIGTERM
    (CTest's timeout) ends it through the same clean-up."""
    def terminated(*_):
        raise Fault("ended from outside (SIGTERM)")
    signal.signal(signal.SIGTERM, terminated)
    try:
        test()
    except Fault as fault:
        print("FAIL: %s" % fault)
        sys.exit(1)
