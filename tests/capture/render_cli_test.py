"""The render command of the real program, checked with mido.

    render_cli_test.py PELMORA_BINARY

Runs `pelmora --render` with no display on sets written here, and compares every file
it writes with the notes the set must play, worked out here from the set itself.
"""

import json
import os
import signal as sig
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midicheck  # noqa: E402

BINARY = None
QUARTER = 960
BAR = 4 * QUARTER


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def voice(**fields):
    v = {'midiDeviceID': '', 'midiDeviceName': '', 'midiChannel': 1, 'active': True,
         'division': 3, 'sequenceLength': 16, 'lock': 1.0, 'mutation': 0.0, 'gateProbability': 1.0,
         'velocity': 100, 'humanize': 0.0, 'isMuted': False, 'isSolo': False,
         'sequence': [60 + (i * 5) % 24 for i in range(32)], 'gatePattern': [True] * 32}
    v.update(fields)
    return v


def a_set(voices, tempo=120.0):
    return {'version': '1.1', 'globalParameters': {'tempo': tempo, 'syncOffsetMs': 0.0}, 'voices': voices}


def wait_until_catching(pid, signal, limit=30.0):
    """Waits until the process has its own handler for the signal (its SigCgt mask)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        with open('/proc/%d/status' % pid) as f:
            caught = next(int(line.split()[1], 16) for line in f if line.startswith('SigCgt:'))
        if caught & (1 << (signal - 1)):
            return
        time.sleep(0.005)
    raise AssertionError('the process never caught %s' % signal.name)


def expected_notes(v, bars):
    """The notes a held pattern plays: the first step after a start is step 1, each
    note lasts one step, and the last one ends with the render."""
    step = QUARTER * 4 // (2 ** v['division'])
    length = v['sequenceLength'] if v['sequenceLength'] >= 2 else 1
    notes = []
    current = 0
    for k in range(bars * BAR // step):
        current = (current + 1) % length
        if v['gatePattern'][current]:
            notes.append([k * step, (k + 1) * step, v['midiChannel'], v['sequence'][current], v['velocity']])
    return notes


def expectation(the_set, bars, title):
    voices = the_set['voices']
    soloing = any(v['isSolo'] for v in voices)
    tracks = []
    for i, v in enumerate(voices):
        silent = v['isMuted'] or (soloing and not v['isSolo']) or not v['active']
        notes = [] if silent else expected_notes(v, bars)
        if notes:
            tracks.append({'name': 'voice %d' % (i + 1), 'notes': notes})
    tempo = the_set['globalParameters']['tempo']
    return {'title': title, 'tempos': [[0, round(60e6 / tempo)]], 'endTick': bars * BAR, 'tracks': tracks}


class RenderCommand(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix='pelmora-render-')
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write_set(self, name, content):
        with open(self.path(name), 'w') as f:
            f.write(content if isinstance(content, str) else json.dumps(content))
        return self.path(name)

    def run_pelmora(self, *args, timeout=120):
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY')}
        return subprocess.run([BINARY] + list(args), capture_output=True, text=True, env=env, timeout=timeout)

    def render(self, the_set, bars, *extra, name='set', folder=''):
        if folder and not os.path.isdir(self.path(folder)):
            os.mkdir(self.path(folder))
        set_path = self.write_set(os.path.join(folder, name + '.json'), the_set)
        out = self.path(os.path.join(folder, name + '.mid'))
        result = self.run_pelmora('--render', set_path, '--bars', str(bars), '--output', out, *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, '')
        return out, result.stdout

    def assertFileHolds(self, path, expected):
        problems = midicheck.compare(expected, path)
        self.assertEqual(problems, [], '\n'.join(problems))

    def test_one_held_voice_gives_one_note_every_eighth_in_pattern_order(self):
        v = voice(midiChannel=3)
        the_set = a_set([v])
        out, stdout = self.render(the_set, 2)
        self.assertEqual(stdout, '%s: 16 notes\n' % out)

        _, tracks = midicheck.read(out)
        notes = tracks[1]['notes']
        self.assertEqual([n[0] for n in notes], [480 * k for k in range(16)])
        self.assertEqual([n[3] for n in notes], v['sequence'][1:16] + v['sequence'][0:1])
        self.assertEqual({n[2] for n in notes}, {3})
        self.assertFileHolds(out, expectation(the_set, 2, 'set'))

    def test_sixteen_voices_keep_their_channels_divisions_and_gates(self):
        voices = []
        for i in range(16):
            gates = [(i + s) % 3 != 1 for s in range(32)]
            voices.append(voice(midiChannel=i + 1, division=i % 6, sequenceLength=1 + (i * 7) % 32,
                                velocity=20 + i * 6, gatePattern=gates,
                                midiDeviceID='dev-%d' % i if i % 2 else ''))
        the_set = a_set(voices, tempo=90.0)
        out, _ = self.render(the_set, 100)
        self.assertFileHolds(out, expectation(the_set, 100, 'set'))
        _, tracks = midicheck.read(out)
        self.assertEqual([t['name'] for t in tracks[1:]], ['voice %d' % (i + 1) for i in range(16)])

    def test_mute_solo_and_inactive_voices(self):
        base = [voice(midiChannel=1), voice(midiChannel=2, isMuted=True), voice(midiChannel=3, division=4),
                voice(midiChannel=4, active=False)]
        out, _ = self.render(a_set(base), 2, name='muted')
        self.assertFileHolds(out, expectation(a_set(base), 2, 'muted'))
        _, tracks = midicheck.read(out)
        self.assertEqual([t['name'] for t in tracks[1:]], ['voice 1', 'voice 3'])

        soloed = [dict(v) for v in base]
        soloed[1]['isSolo'] = True  # muted and soloed: mute wins
        soloed[2]['isSolo'] = True
        out, _ = self.render(a_set(soloed), 2, name='soloed')
        _, tracks = midicheck.read(out)
        self.assertEqual([t['name'] for t in tracks[1:]], ['voice 3'])
        self.assertFileHolds(out, expectation(a_set(soloed), 2, 'soloed'))

    def test_a_seed_gives_the_same_bytes_and_no_seed_draws_anew(self):
        wild = a_set([voice(lock=0.2, mutation=0.6, gateProbability=0.5, humanize=0.9, division=d, midiChannel=d + 1)
                      for d in range(6)], tempo=133.0)
        first, _ = self.render(wild, 8, '--seed', '4242', folder='first')
        second, _ = self.render(wild, 8, '--seed', '4242', folder='second')
        other, _ = self.render(wild, 8, '--seed', '4243', folder='other')
        unseeded1, _ = self.render(wild, 8, folder='unseeded1')
        unseeded2, _ = self.render(wild, 8, folder='unseeded2')

        self.assertEqual(read_bytes(first), read_bytes(second))
        self.assertNotEqual(read_bytes(first), read_bytes(other))
        self.assertNotEqual(read_bytes(unseeded1), read_bytes(unseeded2))

        for path in (first, unseeded1):
            _, tracks = midicheck.read(path)
            # A seed fixes which voices sound; without one, a voice at 1/1 with half
            # its steps gated can draw eight silent steps and have no track at all.
            if path == first:
                self.assertEqual(len(tracks), 7)
            else:
                self.assertTrue(2 <= len(tracks) <= 7, len(tracks))
            for t in tracks[1:]:
                self.assertEqual((t['hanging'], t['unmatchedOffs']), (0, 0))
                # Humanize can bring two steps of a short division together: a note
                # may then last no time at all, as it does when played live.
                self.assertTrue(all(0 <= n[0] <= n[1] <= 8 * BAR for n in t['notes']))

    def test_the_same_seed_twice_into_the_same_name_is_byte_identical(self):
        wild = a_set([voice(lock=0.0, humanize=1.0, mutation=1.0, gateProbability=0.3)])
        out, _ = self.render(wild, 4, '--seed', '0')
        before = read_bytes(out)
        out, _ = self.render(wild, 4, '--seed', '0')
        self.assertEqual(read_bytes(out), before)

    def test_bad_input_exits_2_with_one_line_and_writes_nothing(self):
        good = self.write_set('good.json', a_set([voice()]))
        os.mkdir(self.path('folder'))
        os.mkfifo(self.path('pipe.json'))
        cases = {
            'set is a fifo': ['--render', self.path('pipe.json'), '--bars', '2', '--output', '{out}'],
            'set is a device': ['--render', '/dev/zero', '--bars', '2', '--output', '{out}'],
            'missing set': ['--render', self.path('none.json'), '--bars', '2', '--output', '{out}'],
            'set is a folder': ['--render', self.path('folder'), '--bars', '2', '--output', '{out}'],
            'not json': ['--render', self.write_set('bad.json', '{"voices": [}'), '--bars', '2', '--output', '{out}'],
            'single quotes': ['--render', self.write_set('quote.json', "{'voices': []}"), '--bars', '2', '--output', '{out}'],
            'empty file': ['--render', self.write_set('empty.json', ''), '--bars', '2', '--output', '{out}'],
            'not a set': ['--render', self.write_set('list.json', '[1, 2]'), '--bars', '2', '--output', '{out}'],
            'voices not a list': ['--render', self.write_set('num.json', '{"voices": 3}'), '--bars', '2', '--output', '{out}'],
            'bars 0': ['--render', good, '--bars', '0', '--output', '{out}'],
            'bars 10001': ['--render', good, '--bars', '10001', '--output', '{out}'],
            'bars fraction': ['--render', good, '--bars', '2.5', '--output', '{out}'],
            'bars negative': ['--render', good, '--bars', '-3', '--output', '{out}'],
            'bars huge': ['--render', good, '--bars', '99999999999999999999', '--output', '{out}'],
            'no bars': ['--render', good, '--output', '{out}'],
            'no output': ['--render', good, '--bars', '2'],
            'no set': ['--render', '--bars', '2', '--output', '{out}'],
            'seed negative': ['--render', good, '--bars', '2', '--output', '{out}', '--seed', '-1'],
            'seed too big': ['--render', good, '--bars', '2', '--output', '{out}', '--seed', '4294967296'],
            'seed text': ['--render', good, '--bars', '2', '--output', '{out}', '--seed', 'abc'],
            'unknown option': ['--render', good, '--bars', '2', '--output', '{out}', '--loud'],
            'stray word': ['--render', good, '--bars', '2', 'extra', '--output', '{out}'],
            'twice': ['--render', good, '--bars', '2', '--bars', '3', '--output', '{out}'],
            'output folder missing': ['--render', good, '--bars', '2', '--output', self.path('nowhere/x.mid')],
            'output is a folder': ['--render', good, '--bars', '2', '--output', self.path('folder')],
            'output is the set': ['--render', good, '--bars', '2', '--output', good],
        }
        set_bytes = read_bytes(good)
        for name, args in cases.items():
            with self.subTest(name):
                out = self.path(name.replace(' ', '-') + '.mid')
                # A FIFO that is opened blocks for ever: the timeout turns that into a failure.
                result = self.run_pelmora(*[a.replace('{out}', out) for a in args], timeout=30)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertEqual(result.stdout, '')
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith('pelmora: '), result.stderr)
                self.assertFalse(os.path.exists(out))
        self.assertEqual(read_bytes(good), set_bytes, 'the set is untouched')
        self.assertEqual(sorted(os.listdir(self.path('folder'))), [])
        self.assertFalse([f for f in os.listdir(self.dir) if f.endswith('.mid')], 'no file, temporary or not')

    def test_a_linked_output_replaces_the_file_it_names_and_anything_else_is_refused(self):
        good = self.write_set('good.json', a_set([voice()]))
        os.mkdir(self.path('sets'))
        real = self.path('sets/real.mid')
        with open(real, 'wb') as f:
            f.write(b'old')
        os.symlink('sets/real.mid', self.path('link.mid'))
        os.symlink('link.mid', self.path('link-to-link.mid'))
        result = self.run_pelmora('--render', good, '--bars', '2', '--output', self.path('link-to-link.mid'))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.islink(self.path('link.mid')) and os.path.islink(self.path('link-to-link.mid')))
        self.assertTrue(read_bytes(real).startswith(b'MThd'))
        self.assertEqual(sorted(os.listdir(self.path('sets'))), ['real.mid'], 'no temporary file is left')

        # A device (reached through a link, so that no system file is at stake even on
        # code that would replace it), a FIFO and a folder are refused: exit 2, untouched.
        os.symlink('/dev/full', self.path('full.mid'))
        os.mkfifo(self.path('pipe.mid'))
        os.symlink('sets', self.path('folder-link.mid'))
        for name in ('full.mid', 'pipe.mid', 'folder-link.mid'):
            with self.subTest(name):
                result = self.run_pelmora('--render', good, '--bars', '2', '--output', self.path(name), timeout=30)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn('not a file', result.stderr)
        self.assertEqual(os.readlink(self.path('full.mid')), '/dev/full')
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path('pipe.mid')).st_mode))
        self.assertEqual(sorted(os.listdir(self.path('sets'))), ['real.mid'])
        self.assertFalse([f for f in os.listdir(self.dir) if f.startswith('.pelmora-')])

    def test_a_name_as_long_as_the_file_system_allows_is_written(self):
        good = self.write_set('good.json', a_set([voice()]))
        out = self.path('n' * (255 - len('.mid')) + '.mid')
        result = self.run_pelmora('--render', good, '--bars', '2', '--output', out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(read_bytes(out).startswith(b'MThd'))

    def test_an_existing_output_is_kept_when_the_input_is_bad(self):
        good = self.write_set('good.json', a_set([voice()]))
        out = self.path('kept.mid')
        with open(out, 'wb') as f:
            f.write(b'precious')
        result = self.run_pelmora('--render', good, '--bars', '0', '--output', out)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(read_bytes(out), b'precious')

    def test_the_bar_limits_themselves_render(self):
        out, stdout = self.render(a_set([voice(division=0)]), 10000)
        self.assertTrue(stdout.endswith(': 10000 notes\n'), stdout)
        out, stdout = self.render(a_set([voice(division=0)]), 1)
        self.assertTrue(stdout.endswith(': 1 notes\n'), stdout)

    def test_a_tempo_outside_the_internal_clocks_range_is_held_to_it(self):
        for tempo, held in ((500.0, 300.0), (3.4e38, 300.0), (0.5, 20.0), (1e-30, 20.0)):
            with self.subTest(tempo):
                the_set = a_set([voice(division=5, humanize=1.0)], tempo=tempo)
                out, _ = self.render(the_set, 2, '--seed', '1', folder=str(held))
                midi, tracks = midicheck.read(out)
                self.assertEqual(midicheck.tempo_events(tracks[0]), [[0, round(60e6 / held)]])
                self.assertAlmostEqual(midi.length, 2 * 4 * 60 / held, delta=0.05)

    def test_a_signal_stops_the_render_and_writes_nothing(self):
        # Long enough that the signal always comes while it renders.
        voices = [voice(midiChannel=i + 1, division=5) for i in range(16)]
        set_path = self.write_set('long.json', a_set(voices, tempo=300.0))
        out = self.path('long.mid')
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY')}
        for signal in (sig.SIGTERM, sig.SIGHUP, sig.SIGINT):
            with self.subTest(signal.name):
                process = subprocess.Popen([BINARY, '--render', set_path, '--bars', '10000', '--output', out],
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
                try:
                    wait_until_catching(process.pid, signal)
                    process.send_signal(signal)
                    stdout, stderr = process.communicate(timeout=60)
                finally:
                    process.kill()
                self.assertEqual(process.returncode, 128 + signal, stderr)
                self.assertEqual(stderr, 'pelmora: stopped by %s; nothing was written\n' % signal.name)
                self.assertEqual(stdout, '')
                self.assertEqual(sorted(os.listdir(self.dir)), ['long.json'], 'no file, whole or partial')

    def test_help_lists_the_options(self):
        result = self.run_pelmora('--help')
        self.assertEqual(result.returncode, 0)
        for option in ('--render SET.json', '--bars N', '--output FILE.mid', '--seed S'):
            self.assertIn(option, result.stdout)


if __name__ == '__main__':
    BINARY = sys.argv.pop(1)
    unittest.main(verbosity=2)
