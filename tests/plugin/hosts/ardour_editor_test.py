#!/usr/bin/env python3
"""The plugin's editor in Ardour 7's own window, on an X display (run it under
xvfb-run), on a dummy JACK server: a session with the plugin on a MIDI track is made
headless (ardour-session.lua), then opened in Ardour's GUI, which is driven as a user
would (xdotool): JACK chosen in its Audio/MIDI Setup, the Mixer shown, the plugin's
entry in the track's strip double-clicked. The plugin's window is then read from the
X server (xwininfo): the LV2 and the VST3 open at the size the editor asks for
(1280 x 560), and the LV2 from a preset that keeps the size the user left it at
(1500 x 700), at that size.

The clicks go to places in Ardour 7.3's windows, measured from their corners: another
version of Ardour may lay them out otherwise (the test then says which window it did
not find).

Usage: ardour_editor_test.py LV2_FOLDER VST3_BUNDLE"""

import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostrun  # noqa: E402
from hostrun import Fault, Run  # noqa: E402
from jalv_editor_test import settled  # noqa: E402

LUA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour-session.lua")
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
SESSION = "pelmora-host-test"


def find_window(env, starts_with, proc, seconds=60):
    """(id, x, y, width, height) of the first top-level window whose name starts so,
    its position on the screen; a Fault when none comes."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Fault("Ardour ended (status %s) before it showed %r" % (proc.returncode, starts_with))
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
        for line in out.splitlines():
            words = line.split('"')
            if len(words) >= 3 and words[1].startswith(starts_with) and line.startswith("     0x"):
                geometry = line.split()[-2]  # WxH+X+Y
                size, x, y = geometry.split("+")[0], geometry.split("+")[1], geometry.split("+")[2]
                w, h = size.split("x")
                return line.split()[0], int(x), int(y), int(w), int(h)
        time.sleep(0.2)
    raise Fault("Ardour showed no window %r within %d s" % (starts_with, seconds))


def click(env, x, y, times=1):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "--repeat", str(times), "--delay", "80", "1"],
                   env=env, check=True)


def open_editor(run, lv2, vst3, kind, label, preset=""):
    """Makes the session, opens it in Ardour's GUI and the plugin's editor in it;
    returns the plugin window's size."""
    home = run.path(label, "home")
    env = dict(run.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
               LV2_PATH=lv2 + ":" + run.path("presets"), VST3_PATH=run.path(label, "vst3"))
    os.makedirs(os.path.join(home, ".config", "ardour7"))
    # Been here before: no first-run wizard.
    open(os.path.join(home, ".config", "ardour7", ".a7"), "w").close()
    if kind == "VST3":
        os.makedirs(env["VST3_PATH"])
        os.symlink(vst3, os.path.join(env["VST3_PATH"], os.path.basename(vst3)))
        subprocess.run([SCANNER, "-f", os.path.join(env["VST3_PATH"], os.path.basename(vst3))],
                       env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True, timeout=60, check=True)
    session = run.path(label, "session")
    make = dict(env, PELMORA_SESSION_DIR=session, PELMORA_PLUGIN_TYPE=kind,
                PELMORA_PLUGIN_ID=hostrun.URI if kind == "LV2" else "Pelmora", PELMORA_PRESET=preset,
                PELMORA_RECORDER_PORT="", PELMORA_BPM="120", PELMORA_CHANGE="", PELMORA_ROLL_SECONDS="0",
                PELMORA_PHASE="make")
    made = run.start(["ardour7-lua", LUA], "%s-make.log" % label, env=make)
    if run.wait(made, 60, "Ardour (making the session)") != 0 or "ardour: done" not in open(run.path("%s-make.log" % label)).read():
        raise Fault("Ardour did not make the session (%s)" % open(run.path("%s-make.log" % label)).read()[-500:])

    gui = run.start(["ardour", os.path.join(session, SESSION + ".ardour")], "%s-gui.log" % label, env=env)

    # Audio/MIDI Setup: JACK (the server is running), then "Connect to JACK".
    _, x, y, _, _ = find_window(env, "Audio/MIDI Setup", gui)
    time.sleep(2)
    click(env, x + 286, y + 49)  # the Audio System menu
    time.sleep(1.5)
    click(env, x + 238, y + 72)  # its "JACK"
    time.sleep(2)
    _, x, y, w, h = find_window(env, "Audio/MIDI Setup", gui)
    click(env, x + w - 70, y + h - 31)  # "Connect to JACK"

    # The session's window: its Mix button, then the plugin's entry in the track's strip.
    _, x, y, w, _ = find_window(env, SESSION + " - Ardour", gui)
    time.sleep(4)
    click(env, x + w - 21, y + 72)
    time.sleep(3)
    click(env, x + 330, y + 186, times=2)
    _, (_, width, height) = settled(env, "Pelmora: Pelmora", gui, 30)
    end_gui(run, gui)
    return width, height


def jack(run):
    """A dummy JACK server for the GUI, asynchronous: a synchronous one (as the other
    host tests use, for exact cycles) whose client ends without closing waits for it
    for ever and ends on no signal, and a server ended by SIGKILL keeps its place in
    JACK's registry of servers (eight at most, shared by the machine) for good."""
    hostrun.need("jackd", "jack_lsp")
    server = run.start(["jackd", "-n", run.name, "--no-realtime", "-d", "dummy", "-r", str(hostrun.RATE),
                        "-p", str(hostrun.PERIOD)], "jackd.log")
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if server.poll() is not None:
            raise Fault("jackd ended at once (status %s)" % server.returncode)
        if subprocess.run(["jack_lsp"], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return server
        time.sleep(0.1)
    raise Fault("the dummy JACK server %s did not come up" % run.name)


def end_gui(run, gui):
    """Ends Ardour's GUI at once (it has nothing to save) and waits until its JACK
    server has let its client go, so that the server then ends on its SIGTERM."""
    import signal
    os.killpg(gui.pid, signal.SIGKILL)
    gui.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        ports = subprocess.run(["jack_lsp"], env=run.env, capture_output=True, text=True).stdout
        if not any(p.startswith("ardour:") for p in ports.split()):
            return
        time.sleep(0.2)
    raise Fault("the JACK server still lists Ardour's ports 10 s after it ended")


def write_kept_size_preset(run):
    """An LV2 preset of the known set that keeps the size the editor was left at."""
    preset = run.path("presets", "pelmora-kept-size.lv2")
    document = json.loads(hostrun.known_set())
    document["pluginEditor"] = {"width": 1500, "height": 700}
    hostrun.write_lv2_state(preset, "Kept size", json.dumps(document))


def test():
    lv2, vst3 = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    hostrun.need("ardour", "ardour7-lua", SCANNER, "xwininfo", "xdotool")
    if not os.environ.get("DISPLAY"):
        raise Fault("no X display: run it under xvfb-run")

    faults = []
    for kind, label, preset, want in (("LV2", "lv2", "", (1280, 560)), ("VST3", "vst3", "", (1280, 560)),
                                      ("LV2", "lv2-kept", "Kept size", (1500, 700))):
        # A server of its own each time, as every host test has.
        with Run("ardour-editor-" + label) as run:
            jack(run)
            write_kept_size_preset(run)
            size = open_editor(run, lv2, vst3, kind, label, preset)
        print("ardour %s%s: the plugin's window %dx%d"
              % (kind, " (a preset that keeps 1500x700)" if preset else "", *size))
        if size != want:
            faults.append("%s: %dx%d, not %dx%d" % (label, size[0], size[1], *want))
    if faults:
        raise Fault("; ".join(faults))


if __name__ == "__main__":
    hostrun.main(test)
