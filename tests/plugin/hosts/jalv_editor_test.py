#!/usr/bin/env python3
"""The built LV2's editor in jalv.gtk3 on an X display (run it under xvfb-run), on a
dummy JACK server: it opens at the size it asks for (1280 x 560); from a state that
keeps the size the user left it at, at that size; and it follows the host's window
when that is made larger. Each size is read from the X server (xwininfo), as the
user would see it: the host's window and the plugin's own window inside it.

Usage: jalv_editor_test.py LV2_FOLDER"""

import json
import os
import re
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostrun  # noqa: E402
from hostrun import Fault, Run  # noqa: E402

ASKED = (1280, 560)


def window_tree(env):
    """Every window under the root: (depth, id, name, width, height), in the server's order."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True, check=True).stdout
    windows = []
    for line in out.splitlines():
        m = re.match(r"^(\s+)(0x[0-9a-f]+) (\(has no name\)|\".*?\"):.*?\s(\d+)x(\d+)[+-]", line)
        if m:
            name = "" if m.group(3) == "(has no name)" else m.group(3)[1:-1]
            windows.append((len(m.group(1)), m.group(2), name, int(m.group(4)), int(m.group(5))))
    return windows


def host_and_plugin_windows(env, title):
    """The host's first window whose name starts with `title` and the deepest window
    inside it (the plugin's own), each as (id, width, height); None while there is none."""
    windows = window_tree(env)
    for i, (depth, wid, name, w, h) in enumerate(windows):
        if not name.startswith(title):
            continue
        deepest = None
        for d, cid, _, cw, ch in windows[i + 1:]:
            if d <= depth:
                break
            if deepest is None or d > deepest[0]:
                deepest = (d, cid, cw, ch)
        if deepest is not None:
            return (wid, w, h), deepest[1:]
    return None


def settled(env, title, proc, seconds=20):
    """The host's and the plugin's windows (host_and_plugin_windows) once their sizes
    have not changed for a second."""
    deadline, last, since = time.monotonic() + seconds, None, None
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Fault("%s ended (status %s) before its window settled" % (proc.args[0], proc.returncode))
        now = host_and_plugin_windows(env, title)
        if now is not None and now == last:
            if time.monotonic() - since >= 1.0:
                return now
        else:
            last, since = now, time.monotonic()
        time.sleep(0.1)
    raise Fault("no settled window named %r within %d s (last seen: %s)" % (title, seconds, last))


def state_with_editor(folder, width, height):
    """An LV2 state folder holding the known set and an editor size kept in it."""
    document = json.loads(hostrun.known_set())
    document["pluginEditor"] = {"width": width, "height": height}
    hostrun.write_lv2_state(folder, "Kept size", json.dumps(document))


def test():
    lv2 = os.path.abspath(sys.argv[1])
    hostrun.need("jalv.gtk3", "xwininfo", "xdotool")
    if not os.environ.get("DISPLAY"):
        raise Fault("no X display: run it under xvfb-run")

    with Run("jalv-editor") as run:
        run.jack()
        env = dict(run.env, LV2_PATH=lv2, HOME=run.path("home"), XDG_CONFIG_HOME=run.path("config"))
        os.makedirs(env["HOME"])
        state_with_editor(run.path("kept"), 1500, 700)

        def open_editor(label, state=None):
            args = ["jalv.gtk3", "-n", "pelmora-" + label]
            if state:
                args += ["-l", state]
            host = run.start(args + [hostrun.URI], "jalv-%s.log" % label, env=env, stdin=subprocess.PIPE)
            return host, settled(env, "Pelmora", host)

        def expect(label, seen, size):
            (_, hw, hh), (_, pw, ph) = seen
            print("jalv.gtk3 %s: the host's window %dx%d, the plugin's %dx%d" % (label, hw, hh, pw, ph))
            if (pw, ph) != size or (hw, hh) != size:
                raise Fault("%s: the windows are %dx%d and %dx%d, not %dx%d" % (label, hw, hh, pw, ph, *size))

        host, seen = open_editor("new")
        expect("new", seen, ASKED)

        # The host's window made larger: the editor fills it.
        subprocess.run(["xdotool", "windowsize", seen[0][0], "1600", "800"], env=env, check=True)
        expect("made larger", settled(env, "Pelmora", host), (1600, 800))
        Run.end(host)

        _, seen = open_editor("kept", run.path("kept"))
        expect("from a state that keeps 1500x700", seen, (1500, 700))


if __name__ == "__main__":
    hostrun.main(test)
