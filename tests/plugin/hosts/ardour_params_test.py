#!/usr/bin/env python3
"""The LV2's parameters in Ardour 7, headless on a dummy JACK server: each of the 112 is
a control Ardour reads and writes with the value the plugin holds, the VST3's range and
default, mute and solo as switches; a velocity set through a control is the velocity of
the notes; a mute automated on and off switches at its points (at the cycle they fall
in: Ardour gives a port one value a cycle); and after
the session is saved and opened again every control reads back what it held and the
plugin plays as before.

Usage: ardour_params_test.py RECORDER LV2_FOLDER"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostrun  # noqa: E402
from hostrun import Fault, Run  # noqa: E402

LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour-params.lua")
PRESET = "Known grid with its controls"
SECONDS = 5.0
RATE = hostrun.RATE

# (lower, upper, default, toggle, whole steps) of each of a place's parameters, as the
# VST3 has them.
FIELDS = {"mute": (0, 1, 0, True, False), "solo": (0, 1, 0, True, False), "lock": (0, 100, 50, False, False),
          "mutation": (0, 100, 0, False, False), "gate": (0, 100, 100, False, False),
          "velocity": (1, 127, 100, False, True), "humanize": (0, 100, 0, False, False)}
# What the known set's two voices hold, in the controls' units.
KNOWN_VOICE = {"mute": 0, "solo": 0, "lock": 100, "mutation": 0, "gate": 100, "velocity": 100, "humanize": 0}

# Set through the controls: the voices' velocities, and a place without a voice (its
# control keeps the value, which does nothing).
SET = {"Voice 1 velocity": 90, "Voice 2 velocity": 64, "Voice 5 lock": 20}
# Voice 2 (a step every 6000 samples) muted for its steps from 2.0 s to before 3.5 s.
# Ardour gives a control port one value a cycle, and a point's value reached the
# plugin a cycle late here: a point on a step's own sample, or one sample before it,
# reaches only the next step's note (the plugin itself switches in the very block a
# value comes with, measured in a host of the tests' own). Each point lies one cycle
# ahead of its step. Linear interpolation between the points would switch near their
# middle, many steps off.
MUTE_ON, MUTE_OFF = 2 * RATE - hostrun.PERIOD, int(3.5 * RATE) - hostrun.PERIOD
AUTOMATE = "Voice 2 mute:%d=1:%d=0" % (MUTE_ON, MUTE_OFF)


def expected_values():
    values = {}
    for place in range(1, 17):
        for field, (_, _, default, _, _) in FIELDS.items():
            values["Voice %d %s" % (place, field)] = KNOWN_VOICE[field] if place <= 2 else default
    values.update(SET)
    return values


def write_preset(folder):
    """The known set as a host saves a preset: the plugin's state and every control's
    value (the ones the state holds)."""
    ports = []
    for place in range(1, 17):
        for field, (_, _, default, _, _) in FIELDS.items():
            ports.append(("voice%d_%s" % (place, field), KNOWN_VOICE[field] if place <= 2 else default))
    hostrun.write_lv2_state(folder, PRESET, ports=ports)


def ardour_env(run, lv2):
    home = run.path("home")
    os.makedirs(home)
    env = dict(run.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               LV2_PATH=lv2 + ":" + run.path("presets"), PELMORA_SESSION_DIR=run.path("session"),
               PELMORA_PLUGIN_ID=hostrun.URI, PELMORA_PRESET=PRESET, PELMORA_ROLL_SECONDS=str(SECONDS),
               PELMORA_SET=";".join("%s=%s" % kv for kv in SET.items()), PELMORA_AUTOMATE=AUTOMATE)
    env.pop("DISPLAY", None)
    return env


def play(run, recorder, env, phase):
    """One phase with the recorder listening; (controls by name, the recording, frames rolled)."""
    name = "rec-%s" % phase
    rec = run.start([recorder, "--server", run.name, "--name", name, "--out", run.path("%s.txt" % phase),
                     "--ready", run.path("%s-ready" % name), "--timeout", "60"], "%s.log" % name)
    hostrun.wait_for_file(run.path("%s-ready" % name), rec, 10)
    log = "ardour-%s.log" % phase
    host = run.start(["ardour7-lua", LUA], log, env=dict(env, PELMORA_PHASE=phase, PELMORA_RECORDER_PORT=name + ":in"))
    status = run.wait(host, 60 + SECONDS, "Ardour")
    run.end(rec)
    with open(run.path(log), errors="replace") as f:
        said = [line.strip()[len("ardour: "):] for line in f if line.startswith("ardour: ")]
    failed = [s for s in said if s.startswith("FAIL")]
    if failed or "done" not in said:
        raise Fault("Ardour did not play the session (status %s): %s" % (status, "; ".join(failed) or said[-5:]))
    controls = {}
    for s in said:
        if s.startswith("control "):
            _, name, value, lower, upper, normal, toggled, integer, interpolation = s[len("control "):].split("|")
            controls[name] = (float(value), float(lower), float(upper), float(normal), toggled == "true",
                              integer == "true", int(interpolation))
    stopped = [int(s.split()[-1]) for s in said if s.startswith("stopped at sample")]
    if not stopped or stopped[0] <= 0:
        raise Fault("Ardour never rolled")
    return controls, hostrun.Recording(run.path("%s.txt" % phase)), stopped[0]


def check_controls(controls, phase):
    # The wrapper's own ports (enabled, free-wheeling) are hidden controls.
    controls = {name: c for name, c in controls.items() if name != "hidden"}
    expected = expected_values()
    faults = []
    if sorted(controls) != sorted(expected):
        faults.append("controls %s, not the 112 of the voice places" % sorted(set(controls) ^ set(expected)))
    for name, want in sorted(expected.items()):
        if name not in controls:
            continue
        value, lower, upper, normal, toggled, integer, interpolation = controls[name]
        lo, hi, default, toggle, whole = FIELDS[name.split()[-1]]
        if value != want:
            faults.append("%s reads %g, not %g" % (name, value, want))
        if (lower, upper, normal) != (lo, hi, default):
            faults.append("%s: range %g..%g, default %g; not %g..%g, %g" % (name, lower, upper, normal, lo, hi, default))
        if toggled != toggle or integer != whole:
            faults.append("%s: toggle %s, whole steps %s" % (name, toggled, integer))
        if toggle and interpolation != 0:  # Evoral::ControlList::Discrete
            faults.append("%s: automation interpolated (%d), not switched" % (name, interpolation))
    if faults:
        raise Fault("%s: %d faults in the controls: %s" % (phase, len(faults), "; ".join(faults[:12])))
    print("ardour %s: 112 controls read the values the set holds, with the VST3's ranges and defaults" % phase)


def check_notes(heard, rolled, phase):
    """Voice 1 on every step, velocity 90; voice 2 on every step but those from MUTE_ON
    to before MUTE_OFF, velocity 64; every note-on within 0.5 sample of its step."""
    notes = heard.notes()
    first = next((n for n in notes if n[2]), None)
    if first is None:
        raise Fault("%s: nothing was recorded from the track" % phase)
    starts = [0]
    for c in heard.cycles:
        starts.append(starts[-1] + c["n"])
    anchor = starts[first[0]] + first[1]  # the steps at the start of the session
    velocities = {1: 90, 2: 64}
    ons = {1: [], 2: []}
    for cycle, offset, on, channel, note in notes:
        if not on:
            continue
        frame = starts[cycle] + offset - anchor
        if channel not in ons:
            raise Fault("%s: a note-on on channel %d" % (phase, channel))
        if 0 <= frame < rolled - RATE // 10:
            ons[channel].append((frame, velocity_of(heard, cycle, offset, channel, note)))
    faults = []
    for channel, (beats, _) in sorted(hostrun.VOICES.items()):
        step = beats * 60.0 / 120.0 * RATE
        got = {}
        for frame, velocity in ons[channel]:
            k = round(frame / step)
            if abs(frame - k * step) > 0.5:
                faults.append("channel %d: a note-on %.2f samples off step %d" % (channel, frame - k * step, k))
            if velocity != velocities[channel]:
                faults.append("channel %d: velocity %d, not %d" % (channel, velocity, velocities[channel]))
            got[k] = frame
        last = int((rolled - RATE // 10) / step)
        want = set(k for k in range(last) if channel != 2 or not MUTE_ON <= k * step < MUTE_OFF)
        missing, extra = sorted(want - set(got)), sorted(set(got) - want - {last})
        if missing or extra:
            faults.append("channel %d: steps %s silent, %s sounding where they should not (silent: %s)"
                          % (channel, missing, extra, sorted(set(range(last)) - set(got))))
        print("ardour %s: channel %d, %d note-ons on its steps%s" % (
            phase, channel, len(got), " (none from %d to %d, the muted span)" % (MUTE_ON, MUTE_OFF) if channel == 2 else ""))
    if faults:
        raise Fault("%s: %s" % (phase, "; ".join(faults[:12])))


def velocity_of(heard, cycle, offset, channel, note):
    """The velocity of a note-on of the recording."""
    for c, o, data in heard.events:
        if c == cycle and o == offset and len(data) == 3 and data[0] == 0x90 + channel - 1 and data[1] == note:
            return data[2]
    return None


def server_dropped_ardour(run):
    """Now and then, under load, a request of Ardour 7.3's JACK client reaches the
    server garbled and the server drops the client (jackd's log says "CheckSize
    error"): a fault of the host's set-up, not of the plugin."""
    try:
        with open(run.path("jackd.log"), errors="replace") as f:
            return "CheckSize error" in f.read()
    except OSError:
        return False


def run_once(recorder, lv2):
    """True when the run holds; False when the server dropped Ardour's client."""
    with Run("ardour-params") as run:
        try:
            run.jack()
            write_preset(run.path("presets", "pelmora-known-controls.lv2"))
            env = ardour_env(run, lv2)
            for phase in ("make", "reopen"):
                controls, heard, rolled = play(run, recorder, env, phase)
                check_controls(controls, phase)
                check_notes(heard, rolled, phase)
            return True
        except Fault as fault:
            if not server_dropped_ardour(run):
                raise
            print("the JACK server dropped Ardour's client (%s)" % str(fault).splitlines()[0])
            return False


def test():
    recorder, lv2 = (os.path.abspath(a) for a in sys.argv[1:3])
    hostrun.need("ardour7-lua", recorder)
    for attempt in range(3):
        if run_once(recorder, lv2):
            return
        print("once more with a new server")
    raise Fault("the JACK server dropped Ardour's client in three runs: the host set-up is at fault, not the plugin")


if __name__ == "__main__":
    hostrun.main(test)
