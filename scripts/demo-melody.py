#!/usr/bin/env python3
"""Writes the demo melody as a Standard MIDI File (one track, 480 ticks per quarter,
120 bpm, 'Voice Oohs') and prints its notes, so the demo can show what went in."""
import struct
import sys

TICKS = 480
PROGRAM = 53  # General MIDI "Voice Oohs" (0-based)
# (MIDI note, beats): a small tune in C major around the middle of a singing voice.
MELODY = [(60, 1), (60, 1), (67, 1), (67, 1), (69, 1), (69, 1), (67, 2),
          (65, 1), (65, 1), (64, 1), (64, 1), (62, 1), (62, 1), (60, 2)]
GAP = TICKS // 8  # a short breath between notes


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def main(path):
    events = bytearray()
    events += var_len(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")
    events += var_len(0) + bytes([0xC0, PROGRAM])
    delay = TICKS  # one beat of silence first
    time = delay
    for note, beats in MELODY:
        length = beats * TICKS - GAP
        events += var_len(delay) + bytes([0x90, note, 100])
        events += var_len(length) + bytes([0x80, note, 0])
        print(f"{time / (2 * TICKS):7.3f} s  note {note}  {length / (2 * TICKS):.3f} s")
        delay = GAP
        time += beats * TICKS
    events += var_len(TICKS) + bytes([0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + bytes(events))


if __name__ == "__main__":
    main(sys.argv[1])
