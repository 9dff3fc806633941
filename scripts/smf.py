"""Standard MIDI Files for the demo and the accuracy benchmark: a writer of one track at
120 bpm, 480 ticks per quarter note (960 ticks per second), and a reader of the note-ons of
any file (format 0 or 1, tempo changes followed)."""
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


def _read_var_len(data, i):
    value = 0
    while True:
        byte = data[i]
        i += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, i


def read_note_ons(path):
    """(seconds, channel 1..16, note, velocity) of every note-on with a velocity, sorted by time."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a Standard MIDI File")
    header = struct.unpack(">I", data[4:8])[0]
    _, tracks, division = struct.unpack(">HHH", data[8:14])
    if division & 0x8000:
        raise ValueError(f"{path}: SMPTE time division is not read")
    position = 8 + header
    tempos, notes = [], []   # (tick, microseconds per quarter), (tick, channel, note, velocity)
    for _ in range(tracks):
        while data[position:position + 4] != b"MTrk":   # skips unknown chunks
            position += 8 + struct.unpack(">I", data[position + 4:position + 8])[0]
        end = position + 8 + struct.unpack(">I", data[position + 4:position + 8])[0]
        i, tick, status = position + 8, 0, 0
        while i < end:
            delta, i = _read_var_len(data, i)
            tick += delta
            if data[i] & 0x80:
                status = data[i]
                i += 1
            if status == 0xFF:
                kind = data[i]
                length, i = _read_var_len(data, i + 1)
                if kind == 0x51 and length == 3:
                    tempos.append((tick, int.from_bytes(data[i:i + 3], "big")))
                i += length
            elif status in (0xF0, 0xF7):
                length, i = _read_var_len(data, i)
                i += length
            else:
                kind = status & 0xF0
                size = 1 if kind in (0xC0, 0xD0) else 2
                if kind == 0x90 and data[i + 1] > 0:
                    notes.append((tick, (status & 0x0F) + 1, data[i], data[i + 1]))
                i += size
        position = end
    tempos.sort()
    out = []
    for tick, channel, note, velocity in notes:
        seconds, last_tick, tempo = 0.0, 0, 500000
        for change_tick, change in tempos:
            if change_tick >= tick:
                break
            seconds += (change_tick - last_tick) * tempo / 1e6 / division
            last_tick, tempo = change_tick, change
        out.append((seconds + (tick - last_tick) * tempo / 1e6 / division, channel, note, velocity))
    return sorted(out)
