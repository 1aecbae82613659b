#!/usr/bin/env python3
"""The built plugin in Ardour 7, headless (ardour7-lua) on a dummy JACK server: a new
session in a temporary folder, a MIDI track with the plugin (the LV2 with the known
set as a preset, or the VST3 with it), the track's MIDI out recorded by the tests' own
JACK client.
Ardour runs its own transport from the session's start, which JACK does not see; its
timeline is placed on the recording by the first note-on (the step at beat 0) and ends
where Ardour says it stopped.

constant: 120 BPM; every note-on on the exact grid (within half a sample), every note
ending where its step ends, nothing sounding after Stop.
change: 120 BPM, 133 from beat 9 (frame 216000, in the middle of a cycle), a change of
the session's own tempo map. The notes up to the change are checked as above; from the
cycle after the one the change falls in, every note-on within half a sample of the
exact grid, and in that cycle within what its old tempo allows (see
report_after_change).

deactivate: 120 BPM; the plugin deactivated 1.3 s into the roll, in the middle of a
note, and activated again 0.75 s later while the transport rolls on (mostly at a beat off the
tick grid of 1/1920 that Ardour rounds its beat to). The note sounding
at the deactivation ends at the start of the first cycle the plugin plays after it,
before anything else; every note-on, before and after, on the exact grid within half a
sample, none left out after the activation, nothing sounding at the end.

With the VST3 the known set is put into a saved session's plugin state and the
session loaded again.

Ardour gets a HOME, configuration and cache of its own in the run's folder, so nothing
of the user's is read or changed; its VST3 cache there is made by ardour-vst3-scanner.

Usage: ardour_test.py RECORDER LV2_FOLDER VST3_BUNDLE LV2|VST3 constant|change|deactivate"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostrun  # noqa: E402
from hostrun import Fault, Run, TempoMap  # noqa: E402

LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour-session.lua")
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
PRESET = "Known grid"


def ardour_env(run, lv2):
    home = run.path("home")
    env = dict(run.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               LV2_PATH=lv2, VST3_PATH=run.path("vst3"))
    env.pop("DISPLAY", None)
    os.makedirs(home)
    return env


class ServerDroppedArdour(Fault):
    """The JACK server read a garbled request from Ardour's client and dropped it."""


def server_dropped_ardour(run):
    """Now and then, under load, a request of Ardour 7.3's JACK client reaches the
    server garbled (its port metadata and another request at once, it seems); the
    server then drops the client and Ardour can do nothing more. That is a fault of
    the host's set-up, not of what it plays, and jackd's log says so."""
    try:
        with open(run.path("jackd.log"), errors="replace") as f:
            return "CheckSize error" in f.read()
    except OSError:
        return False


def test():
    """One run; on a dropped client (and only then) up to two more, each with a new server."""
    for attempt in range(3):
        try:
            return run_once()
        except ServerDroppedArdour as fault:
            print("the JACK server dropped Ardour's client (%s)" % fault)
            if attempt == 2:
                raise Fault("the JACK server dropped Ardour's client in three runs: the host set-up is at fault "
                            "(a busy machine?), not the plugin")
            print("once more with a new server")


def run_once():
    recorder, lv2, vst3 = (os.path.abspath(a) for a in sys.argv[1:4])
    kind, mode = sys.argv[4], sys.argv[5]
    hostrun.need("ardour7-lua", SCANNER, recorder)
    tempo = TempoMap(120.0, (9.0, 133.0) if mode == "change" else None)
    seconds = {"change": 5.5, "deactivate": 4.0}.get(mode, 3.0)

    with Run("ardour-%s-%s" % (kind.lower(), mode)) as run:
        try:
            play(run, recorder, lv2, vst3, kind, mode, tempo, seconds)
        except Fault as fault:
            if server_dropped_ardour(run):
                raise ServerDroppedArdour(str(fault).splitlines()[0])
            raise


def play(run, recorder, lv2, vst3, kind, mode, tempo, seconds):
    run.jack()
    env = ardour_env(run, lv2)
    if kind == "LV2":
        # The known set as a preset on the LV2 path, which Ardour loads by its name.
        hostrun.write_lv2_state(run.path("presets", "pelmora-known-grid.lv2"), PRESET)
        env["LV2_PATH"] = lv2 + ":" + run.path("presets")
        plugin_id, preset, voices = hostrun.URI, PRESET, hostrun.VOICES
    else:
        os.makedirs(env["VST3_PATH"])
        os.symlink(vst3, os.path.join(env["VST3_PATH"], os.path.basename(vst3)))
        scan = subprocess.run([SCANNER, "-f", os.path.join(env["VST3_PATH"], os.path.basename(vst3))],
                              env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True, text=True,
                              timeout=60)
        if scan.returncode != 0 or "Found Plugin: Pelmora" not in scan.stdout + scan.stderr:
            raise Fault("ardour-vst3-scanner did not find the plugin:\n" + scan.stdout + scan.stderr)
        plugin_id, preset, voices = "Pelmora", "", hostrun.VOICES

    env.update({"PELMORA_SESSION_DIR": run.path("session"), "PELMORA_PLUGIN_TYPE": kind,
                "PELMORA_PLUGIN_ID": plugin_id, "PELMORA_PRESET": preset, "PELMORA_RECORDER_PORT": "rec:in",
                "PELMORA_BPM": "120", "PELMORA_CHANGE": "9:133" if mode == "change" else "",
                "PELMORA_ROLL_SECONDS": str(seconds),
                "PELMORA_DEACTIVATE": "1.3:0.75" if mode == "deactivate" else ""})
    if kind == "VST3":
        # Loading a VST3 preset hangs headless Ardour 7.3 (its restartComponent waits
        # for a GUI thread that is not there), so the known set goes in as a saved
        # session's plugin state, which Ardour restores when it loads the session.
        run_ardour(run, dict(env, PELMORA_PHASE="make"), "ardour-make.log", 0)
        put_vst3_state(run.path("session", "pelmora-host-test.ardour"))
        env["PELMORA_PHASE"] = "play-saved"

    rec = run.start([recorder, "--server", run.name, "--name", "rec", "--out", run.path("heard.txt"),
                     "--ready", run.path("recorder-ready"), "--timeout", "60"], "recorder.log")
    hostrun.wait_for_file(run.path("recorder-ready"), rec, 10)
    said = run_ardour(run, env, "ardour.log", seconds)
    run.end(rec)
    stopped = [int(s.split()[-1]) for s in said if s.startswith("stopped at sample")]
    if not stopped or stopped[0] <= 0:
        raise Fault("Ardour never rolled: %s" % said)
    rolled = stopped[0]

    heard = hostrun.Recording(run.path("heard.txt"))
    notes = heard.notes()
    first_on = next((n for n in notes if n[2]), None)
    if first_on is None:
        raise Fault("nothing was recorded from the track (%d events)" % len(heard.events))
    # Frames counted cycle by cycle, as Ardour's transport advances (JACK's frame
    # time would jump over a cycle the server skipped).
    starts = [0]
    for c in heard.cycles:
        starts.append(starts[-1] + c["n"])
    anchor = starts[first_on[0]] + first_on[1]

    def timeline(cycle):
        frame = starts[cycle] - anchor
        return frame if -heard.cycles[cycle]["n"] < frame < rolled else None

    print("ardour %s: rolled %d samples; the step at beat 0 came at frame %d of its cycle"
          % (kind, rolled, first_on[1]))
    if mode == "deactivate":
        check_deactivation(heard, tempo, timeline, voices, said)
        return
    if mode == "constant":
        figures = hostrun.check_grid(heard, tempo, timeline, voices)
        print("ardour %s: %d note-ons, the largest error %.3f samples"
              % (kind, figures["note_ons"], figures["worst_error_samples"]))
        return

    # Up to the change: exact. After it: measured, and what holds whatever the host does.
    change = tempo.change_frame()
    before = hostrun.check_grid(heard, TempoMap(120.0), timeline, voices, upto=change)
    print("ardour %s: %d note-ons before the change at frame %d, the largest error %.3f samples"
          % (kind, before["note_ons"], change, before["worst_error_samples"]))
    report_after_change(heard, tempo, timeline, voices, change)


def run_ardour(run, env, log, seconds):
    """Runs the session script to its end; what it said ("ardour: ..." lines)."""
    host = run.start(["ardour7-lua", LUA], log, env=env)
    status = run.wait(host, 60 + seconds, "Ardour")
    with open(run.path(log), errors="replace") as f:
        said = [line.strip()[len("ardour: "):] for line in f if line.startswith("ardour: ")]
    failed = [s for s in said if s.startswith("FAIL")]
    if failed or "done" not in said:
        raise Fault("Ardour did not play the session (status %s): %s" % (status, "; ".join(failed) or said))
    return said


def put_vst3_state(session_file):
    """Puts the known set in place of the VST3 plugin's state in a saved session (its
    one <chunk>: a preset file's bytes, in base64)."""
    import base64
    import re
    preset = os.path.join(os.path.dirname(session_file), "known-set.vstpreset")
    hostrun.write_vst3_preset(preset)
    with open(preset, "rb") as f:
        chunk = base64.b64encode(f.read()).decode()
    with open(session_file) as f:
        text = f.read()
    text, count = re.subn(r"<chunk>[^<]*</chunk>", "<chunk>%s</chunk>" % chunk, text)
    if count != 1:
        raise Fault("the saved session holds %d plugin states, not the one of the plugin" % count)
    with open(session_file, "w") as f:
        f.write(text)


def check_deactivation(heard, tempo, timeline, voices, said):
    """See the module's comment: the plugin's notes around a deactivation."""
    def said_sample(what):
        found = [int(s.split()[-1]) for s in said if s.startswith(what + " at sample")]
        if not found:
            raise Fault("Ardour did not say when it %s the plugin: %s" % (what, said))
        return found[0]
    off_at, on_at = said_sample("deactivated"), said_sample("activated")

    faults, worst, sounding, ended_at_activation = [], 0.0, {}, []
    rolled_cycles = [c for c in range(len(heard.cycles)) if timeline(c) is not None]

    def start_of_stop(cycle):
        return rolled_cycles[-1] + 1 if rolled_cycles else None

    after = {ch: [] for ch in voices}
    resumed = None  # the frame of the first event after the deactivation's gap
    last = None
    for cycle, offset, on, channel, note in heard.notes():
        start = timeline(cycle)
        if start is None:
            if not on and start_of_stop(cycle) == cycle:
                sounding.pop((channel, note), None)  # ended by Stop, in the first cycle after it
            continue
        frame = start + offset
        if last is not None and resumed is None and frame - last > 0.3 * hostrun.RATE:
            resumed = frame
        last = frame
        beats, _ = voices.get(channel, (None, None))
        if beats is None:
            faults.append("a note on channel %d, which no voice plays" % channel)
            continue
        if on:
            step = round(tempo.beat_at(frame) / beats)
            error = frame - tempo.frame_at(step * beats)
            worst = max(worst, abs(error))
            if abs(error) > 0.5:
                faults.append("channel %d: a note-on at frame %d, %.3f samples off the grid" % (channel, frame, error))
            if resumed is not None:
                after[channel].append(step)
            sounding[(channel, note)] = (frame, tempo.frame_at((step + 1) * beats))
            continue
        if (channel, note) not in sounding:
            continue
        began, end = sounding.pop((channel, note))
        if began < off_at < end and frame > off_at:
            ended_at_activation.append((channel, note, frame))
            if frame != resumed or offset != 0:
                faults.append("channel %d: note %d, sounding at the deactivation, ended at frame %d (offset %d), "
                              "not at the start of the first cycle played after it (frame %s)"
                              % (channel, note, frame, offset, resumed))
        elif abs(frame - end) > 0.5:
            faults.append("channel %d: note %d ends at frame %d, not at its step's end %.3f" % (channel, note, frame, end))
    if sounding:
        faults.append("notes still sound at the end: %s" % sorted(sounding))
    if resumed is None or not ended_at_activation:
        faults.append("no note sounded over the deactivation (deactivated at %d, activated at %d)" % (off_at, on_at))
    for channel, steps in after.items():
        if steps and steps != list(range(steps[0], steps[0] + len(steps))):
            faults.append("channel %d: steps after the activation %s are not one after the other"
                          % (channel, hostrun.short(steps)))
    print("ardour: deactivated at %d, activated at %d; %d notes ended at frame %s; the largest note-on error %.3f "
          "samples; after the activation %s note-ons" % (off_at, on_at, len(ended_at_activation), resumed, worst,
                                                        sum(len(v) for v in after.values())))
    if faults:
        raise Fault("%d faults:\n  %s" % (len(faults), "\n  ".join(faults[:20])))


def report_after_change(heard, tempo, timeline, voices, change):
    """Prints each voice's note-ons after the tempo change with their distance from
    the exact grid, and asserts them: from the cycle after the one the change falls in
    within half a sample, in that cycle within what the host's one tempo per cycle
    allows (Ardour gives the tempo of the cycle's start, so the rest of that cycle plays
    at the old tempo: a note there can be off by up to a cycle's length times
    1 - old / new). Nothing may sound at the end."""
    ons = {ch: [] for ch in voices}
    open_notes = set()
    for cycle, offset, on, channel, note in heard.notes():
        frame = timeline(cycle)
        if on and frame is not None and channel in ons:
            ons[channel].append(frame + offset)
        if on:
            open_notes.add((channel, note))
        else:
            open_notes.discard((channel, note))
    if open_notes:
        raise Fault("notes still sound at the end: %s" % sorted(open_notes))

    old, new = tempo.bpm, tempo.change[1]
    bound = hostrun.PERIOD * abs(1.0 - old / new) + 0.5
    next_block = next(timeline(c) + heard.cycles[c]["n"] for c in range(len(heard.cycles))
                      if timeline(c) is not None and timeline(c) <= change < timeline(c) + heard.cycles[c]["n"])
    for channel, (beats, _) in sorted(voices.items()):
        after = [f for f in ons[channel] if f > change]
        if len(after) < 4:
            raise Fault("channel %d: only %d note-ons after the change" % (channel, len(after)))
        errors = [f - tempo.frame_at(round(tempo.beat_at(f) / beats) * beats) for f in after]
        settled = [e for f, e in zip(after, errors) if f >= next_block]
        in_block = [e for f, e in zip(after, errors) if f < next_block]
        print("ardour: channel %d after the change: %d note-ons, off the exact grid by %.2f to %.2f samples "
              "(%d in the change's cycle, which allows up to %.2f; from the next cycle on %.2f to %.2f)"
              % (channel, len(after), min(errors), max(errors), len(in_block), bound, min(settled), max(settled)))
        if any(abs(e) > bound for e in in_block):
            raise Fault("channel %d: a note in the change's cycle lies further off than the host's cycle explains"
                        % channel)
        if max(abs(e) for e in settled) > 0.5:
            raise Fault("channel %d: from the cycle after the change a note lies more than half a sample off the grid"
                        % channel)


if __name__ == "__main__":
    hostrun.main(test)
