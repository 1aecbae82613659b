"""Reads MIDI files with mido, a reader that is not the program's own, and compares
them with what the tests expect.

As a command:  midicheck.py compare EXPECTED.json FILE.mid
exits 0 when the file holds exactly what EXPECTED.json describes, else prints the
first difference and exits 1. EXPECTED.json:

  {"title": "name or null", "tempos": [[tick, microseconds per quarter], ...],
   "endTick": tick or null,
   "tracks": [{"name": "voice 1", "notes": [[on, off, channel 1-16, note, velocity], ...]}]}
"""

import json
import sys

import mido


def read(path):
    """The file as plain data: its type, resolution and each track's events and notes."""
    midi = mido.MidiFile(path)
    tracks = []
    for track in midi.tracks:
        tick = 0
        name = None
        metas = []
        notes = []
        sounding = {}
        unmatched_offs = 0
        end_tick = None
        for message in track:
            tick += message.time
            if message.is_meta:
                if message.type == 'track_name':
                    name = message.name
                elif message.type == 'end_of_track':
                    end_tick = tick
                else:
                    metas.append((tick, message))
                continue
            if message.type == 'note_on' and message.velocity > 0:
                key = (message.channel, message.note)
                sounding.setdefault(key, []).append((tick, message.velocity))
            elif message.type in ('note_off', 'note_on'):
                key = (message.channel, message.note)
                if not sounding.get(key):
                    unmatched_offs += 1
                    continue
                on, velocity = sounding[key].pop(0)
                notes.append([on, tick, message.channel + 1, message.note, velocity])
        hanging = sum(len(v) for v in sounding.values())
        notes.sort()
        tracks.append({'name': name, 'metas': metas, 'notes': notes, 'hanging': hanging,
                       'unmatchedOffs': unmatched_offs, 'endTick': end_tick})
    return midi, tracks


def tempo_events(track):
    return [[tick, m.tempo] for tick, m in track['metas'] if m.type == 'set_tempo']


def time_signatures(track):
    return [[tick, m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat]
            for tick, m in track['metas'] if m.type == 'time_signature']


def compare(expected, path):
    """The differences between a file and an expectation, as lines; empty when none."""
    problems = []
    midi, tracks = read(path)
    if midi.type != 1:
        problems.append('type %d, expected 1' % midi.type)
    if midi.ticks_per_beat != 960:
        problems.append('%d ticks per quarter, expected 960' % midi.ticks_per_beat)
    if len(tracks) != 1 + len(expected['tracks']):
        problems.append('%d tracks, expected %d' % (len(tracks), 1 + len(expected['tracks'])))
        return problems

    first = tracks[0]
    if expected.get('title') is not None and first['name'] != expected['title']:
        problems.append('first track named %r, expected %r' % (first['name'], expected['title']))
    if time_signatures(first) != [[0, 4, 4, 24, 8]]:
        problems.append('time signatures %r, expected one 4/4 at 0' % time_signatures(first))
    if tempo_events(first) != expected['tempos']:
        problems.append('tempos %r, expected %r' % (tempo_events(first), expected['tempos']))
    if first['notes']:
        problems.append('the first track holds notes')

    for i, (got, want) in enumerate(zip(tracks[1:], expected['tracks']), start=1):
        if got['name'] != want['name']:
            problems.append('track %d named %r, expected %r' % (i, got['name'], want['name']))
        if got['hanging'] or got['unmatchedOffs']:
            problems.append('track %d: %d notes never end, %d note-offs without a note'
                            % (i, got['hanging'], got['unmatchedOffs']))
        want_notes = sorted(want['notes'])
        if got['notes'] != want_notes:
            for a, b in zip(got['notes'], want_notes):
                if a != b:
                    problems.append('track %d: note %r, expected %r' % (i, a, b))
                    break
            problems.append('track %d: %d notes, expected %d' % (i, len(got['notes']), len(want_notes)))
    if expected.get('endTick') is not None:
        for i, track in enumerate(tracks):
            if track['endTick'] != expected['endTick']:
                problems.append('track %d ends at %r, expected %r' % (i, track['endTick'], expected['endTick']))
    return problems


def main(argv):
    if len(argv) != 4 or argv[1] != 'compare':
        print('usage: midicheck.py compare EXPECTED.json FILE.mid')
        return 2
    with open(argv[2]) as f:
        expected = json.load(f)
    problems = compare(expected, argv[3])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
