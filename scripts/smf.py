"""A Standard MIDI File writer for the demo and the accuracy benchmark: one track at
120 bpm, 480 ticks per quarter note (960 ticks per second)."""
import struct

TICKS = 480


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_midi(path, events, program, channel=0):
    """events: (seconds, message bytes) pairs; note-offs sort before note-ons at one time."""
    data = bytearray(var_len(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big"))
    if channel != 9:
        data += var_len(0) + bytes([0xC0 | channel, program])
    last = 0
    for seconds, message in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90)):
        tick = int(round(seconds * TICKS * 2))
        data += var_len(tick - last) + message
        last = tick
    data += var_len(TICKS) + bytes([0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(data)) + bytes(data))
