#!/usr/bin/env python3
"""Writes the demo melody as a Standard MIDI File (one track, 480 ticks per quarter,
120 bpm, 'Voice Oohs') and prints its notes, so the demo can show what went in."""
import sys

from smf import write_midi

PROGRAM = 53  # General MIDI "Voice Oohs" (0-based)
# (MIDI note, beats): a small tune in C major around the middle of a singing voice.
MELODY = [(60, 1), (60, 1), (67, 1), (67, 1), (69, 1), (69, 1), (67, 2),
          (65, 1), (65, 1), (64, 1), (64, 1), (62, 1), (62, 1), (60, 2)]
GAP = 0.0625  # seconds: a short breath between notes


def main(path):
    events = []
    start = 0.5  # one beat of silence first
    for note, beats in MELODY:
        length = beats * 0.5 - GAP
        events.append((start, bytes([0x90, note, 100])))
        events.append((start + length, bytes([0x80, note, 0])))
        print(f"{start:7.3f} s  note {note}  {length:.3f} s")
        start += beats * 0.5
    write_midi(path, events, PROGRAM)


if __name__ == "__main__":
    main(sys.argv[1])
