#!/usr/bin/env python3
"""The built LV2 under jalv on a dummy JACK server, with the known set loaded from an
LV2 state folder, the tests' own JACK client as the transport master and recorder.

jalv tells the plugin the position only when it changes (start, tempo, relocation,
Stop), so the plugin counts the beat itself in between; every note-on must still lie
on the exact grid, also where a loop lands after the tempo change (the plugin gets
no beat from jalv, only the frame and the tempo). Run: 120 BPM, 133 from beat 8 (which
falls on a cycle's start), a loop from beat 13 back to beat 9.998 (after the change)
just after the recorder sees beat 13, another from beat 13 back to beat 5.12 (before
the change, played through again), then Stop at beat 9.5.

Before that, the same plugin under jalv with the transport stopped at frame 0, where
jalv sends no position at all, for a few seconds: not one note.

Usage: jalv_test.py RECORDER LV2_FOLDER"""

import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostrun  # noqa: E402
from hostrun import Fault, Run, TempoMap  # noqa: E402


def test():
    recorder, lv2 = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    hostrun.need("jalv", recorder)
    tempo = TempoMap(120.0, (8.0, 133.0))
    # JACK gives the tempo for a whole cycle, so the change must fall on a cycle's start
    # (frame 192000 = 750 cycles) in every pass: the loops go back to 919 cycles, beat
    # 9.998, and to 480 cycles, beat 5.12, both between steps.
    loop_at, after_change, before_change = int(tempo.frame_at(13.0)), 919 * hostrun.PERIOD, 480 * hostrun.PERIOD
    roll = int(2 * loop_at - after_change + tempo.frame_at(9.5) - before_change)  # to beat 9.5 after the loops

    with Run("jalv") as run:
        run.jack()
        hostrun.write_lv2_state(run.path("state"))
        env = dict(run.env, LV2_PATH=lv2, HOME=run.path("home"), XDG_CONFIG_HOME=run.path("config"))
        os.makedirs(env["HOME"])
        silent_while_stopped(run, recorder, env)
        rec = run.start([recorder, "--server", run.name, "--name", "rec", "--out", run.path("heard.txt"),
                         "--connect", "^pelmora:out$", "--master", "120", "--change", "8:133",
                         "--loop", "%d:%d" % (loop_at, after_change), "--loop", "%d:%d" % (loop_at, before_change),
                         "--roll", str(roll), "--timeout", "40"],
                        "recorder.log")
        host = run.start(["jalv", "-x", "-n", "pelmora", "-l", run.path("state"), hostrun.URI], "jalv.log", env=env,
                         stdin=subprocess.PIPE)  # its console ends at the end of its input
        status = run.wait(rec, 45, "the recorder")
        if host.poll() is not None:
            raise Fault("jalv ended while it should play (status %s)" % host.returncode)
        if status != 0:
            raise Fault("the recorder failed (status %d)" % status)

        heard = hostrun.Recording(run.path("heard.txt"))

        # JACK may switch a starting transport to rolling between the host's read and
        # the recorder's in one cycle: a starting cycle that has note-ons was rolling
        # for the host (its frame stays the same in the next cycle, where the plugin,
        # seeing the same frame again, starts anew).
        with_notes = {n[0] for n in heard.notes() if n[2]}

        def timeline(cycle):
            c = heard.cycles[cycle]
            rolling = c["state"] == "rolling" or (c["state"] == "starting" and cycle in with_notes)
            return c["frame"] if rolling else None

        figures = hostrun.check_grid(heard, tempo, timeline)
        if figures["stretches"] - (1 if heard.cycles[min(with_notes)]["state"] == "starting" else 0) != 3:
            raise Fault("%d rolling stretches, not the three around the loops" % figures["stretches"])
        print("jalv: %(note_ons)d note-ons in %(stretches)d stretches, the largest error %(worst_error_samples).3f samples"
              % figures)
        for first, end in figures["frames"]:
            print("jalv: rolled from frame %d to %d (beats %.3f to %.3f)" % (first, end, tempo.beat_at(first), tempo.beat_at(end)))


def silent_while_stopped(run, recorder, env):
    """jalv with the server's transport standing at frame 0, as it stands before anyone
    starts it: jalv sends the plugin no position at all, and the plugin plays nothing."""
    seconds = 3
    rec = run.start([recorder, "--server", run.name, "--name", "quiet", "--out", run.path("stopped.txt"),
                     "--connect", "^pelmora-stopped:out$", "--ready", run.path("quiet-ready"),
                     "--timeout", str(seconds)], "recorder-stopped.log")
    host = run.start(["jalv", "-x", "-n", "pelmora-stopped", "-l", run.path("state"), hostrun.URI], "jalv-stopped.log",
                     env=env, stdin=subprocess.PIPE)
    hostrun.wait_for_file(run.path("quiet-ready"), rec, 15)
    status = run.wait(rec, seconds + 10, "the recorder")
    if host.poll() is not None:
        raise Fault("jalv ended while it should stand (status %s)" % host.returncode)
    run.end(host)
    if status != 0:
        raise Fault("the recorder failed (status %d)" % status)
    heard = hostrun.Recording(run.path("stopped.txt"))
    if any(c["state"] != "stopped" or c["frame"] != 0 for c in heard.cycles):
        raise Fault("the transport moved while it should stand at frame 0")
    notes = heard.notes()
    print("jalv, stopped at frame 0: %d note events in %d cycles" % (len(notes), len(heard.cycles)))
    if notes:
        raise Fault("the plugin played while the host stood at frame 0: %d note events" % len(notes))
    if len(heard.cycles) < 100:
        raise Fault("only %d cycles recorded while stopped" % len(heard.cycles))


if __name__ == "__main__":
    hostrun.main(test)
