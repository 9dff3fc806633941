#!/usr/bin/python3
"""What --key auto --scale auto does to the notes: note F of Scale mode with the detected key
beside Chromatic mode, on melodies rendered in every scale the plug-in offers (and on tunes
with many chromatic notes, which should stay Chromatic), and on real singing (SSVD v2.0
train&valid; its test folder is never read).

Rendered melodies: TUNES per scale, a walk over the scale that starts and ends on its tonic
and comes back to it and its fifth, sung by General MIDI "Voice Oohs" (it speaks at once;
FluidR3, every fifth tune TimGM6mb) with fluidsynth in three ranges (bass, male, female),
every other one with vibrato. Note metric: onset within
50 ms, pitch within 50 cents, offsets ignored, one-to-one matching (mir_eval), pooled.

SSVD: the annotated notes (rounded to semitones) give each recording's key: the scale of
the plug-in's table that holds the most of them (the most common of equal ones). Reported:
how often the detected scale holds the same notes, and the share of annotated notes inside
the detected scale.

usage: scale-accuracy.py CONVERTER [--tunes N] [--ssvd DIR] [--verbose] [--keep DIR]"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from smf import write_midi  # noqa: E402

RATE = 44100
FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
KEYS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLATS = {"Db": 1, "Eb": 3, "Gb": 6, "Ab": 8, "Bb": 10}
# The plug-in's scale table, in its order.
SCALES = {
    "Major": [0, 2, 4, 5, 7, 9, 11],
    "Natural Minor": [0, 2, 3, 5, 7, 8, 10],
    "Harmonic Minor": [0, 2, 3, 5, 7, 8, 11],
    "Dorian": [0, 2, 3, 5, 7, 9, 10],
    "Mixolydian": [0, 2, 4, 5, 7, 9, 10],
    "Pentatonic Major": [0, 2, 4, 7, 9],
    "Pentatonic Minor": [0, 3, 5, 7, 10],
    "Blues": [0, 3, 5, 6, 7, 10],
}
# Rendered kinds: every scale, and major tunes with chromatic neighbour notes.
KINDS = list(SCALES) + ["chromatic"]


def render(mid, wav, soundfont):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(RATE), "-F", wav, soundfont, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def melody(kind, index, folder):
    """A tune of `kind`; returns (wav, reference notes (onset, offset, note), key, scale)."""
    rng = random.Random(104729 * KINDS.index(kind) + index)
    key = rng.randrange(12)
    scale = "Major" if kind == "chromatic" else kind
    voice = ["bass", "male", "female"][index % 3]
    low = {"bass": 40, "male": 48, "female": 57}[voice]
    tonic = low + (key - low) % 12
    notes = [n for n in range(tonic - 7, tonic + 17) if (n - tonic) % 12 in SCALES[scale]]
    home = notes.index(tonic)
    fifth = notes.index(tonic + 7) if tonic + 7 in notes else home
    position, walk = home, [home]
    for step in range(18):
        if step % 6 == 5:
            position = rng.choice([home, fifth])   # back home or to the fifth now and then
        else:
            position = max(0, min(len(notes) - 1, position + rng.choice([-2, -1, -1, 1, 1, 2])))
        walk.append(position)
    walk.append(home)
    pitches = [notes[p] for p in walk]
    if kind == "chromatic":
        # A third of the notes moved a semitone off the scale (passing and neighbour notes).
        for i in range(1, len(pitches) - 1):
            if rng.random() < 0.35:
                pitches[i] += rng.choice([-1, 1])
                while (pitches[i] - tonic) % 12 in SCALES[scale]:
                    pitches[i] += 1
    events, reference, t = [], [], 0.4
    vibrato = index % 2 == 1
    if vibrato:
        events.append((0.0, bytes([0xB0, 1, 40])))
    for i, pitch in enumerate(pitches):
        slot = 1.0 if i in (0, len(pitches) - 1) else rng.choice([0.3, 0.4, 0.5, 0.5, 0.75])
        length = slot * 0.9
        events.append((t, bytes([0x90, pitch, rng.randrange(85, 115)])))
        events.append((t + length, bytes([0x80, pitch, 0])))
        reference.append((t, t + length, pitch))
        t += slot
    name = os.path.join(folder, f"{kind.replace(' ', '')}-{index}-{KEYS[key]}")
    write_midi(name + ".mid", events, 53)   # Voice Oohs: it speaks at once (Choir Aahs swells for 100 ms and more)
    render(name + ".mid", name + ".wav", TIMGM if index % 5 == 4 and os.path.exists(TIMGM) else FLUID)
    return name + ".wav", reference, key, scale, f"{voice}{', vibrato' if vibrato else ''}"


def convert(converter, wav, extra, folder):
    """The notes written and the key line printed (None for none)."""
    out = os.path.join(folder, "out.mid")
    run = subprocess.run([converter, wav, "-o", out, "--print"] + extra, capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stderr)
    notes = []
    for line in run.stdout.splitlines():
        m = re.match(r"\s*([\d.]+) s\s+(.+?) \((\d+)\)\s+(\d+)\s+([\d.]+) s", line)
        if m:
            notes.append((float(m.group(1)), float(m.group(1)) + max(float(m.group(5)), 0.001), int(m.group(3))))
    m = re.search(r"^key: (\S+) (.+?) \(", run.stderr, re.M)
    found = None
    if m and m.group(2) in SCALES:
        tonic = m.group(1)
        found = (FLATS[tonic] if tonic in FLATS else KEYS.index(tonic), m.group(2))
    return notes, found, run.stderr


def matched(reference, estimate):
    ref_i = np.array([[a, b] for a, b, _ in reference]) if reference else np.zeros((0, 2))
    ref_p = np.array([440.0 * 2 ** ((p - 69) / 12) for *_, p in reference])
    est_i = np.array([[a, b] for a, b, _ in estimate]) if estimate else np.zeros((0, 2))
    est_p = np.array([440.0 * 2 ** ((p - 69) / 12) for *_, p in estimate])
    return len(mir_eval.transcription.match_notes(ref_i, ref_p, est_i, est_p, onset_tolerance=0.05,
                                                  pitch_tolerance=50.0, offset_ratio=None))


class Tally:
    def __init__(self):
        self.sung = 0
        self.written = {"Chromatic": 0, "auto": 0}
        self.hits = {"Chromatic": 0, "auto": 0}
        self.files = 0
        self.right = self.same_notes = self.chromatic = 0

    def add(self, reference, chromatic, auto):
        self.files += 1
        self.sung += len(reference)
        for name, notes in (("Chromatic", chromatic), ("auto", auto)):
            self.written[name] += len(notes)
            self.hits[name] += matched(reference, notes)

    def f(self, name):
        p = self.hits[name] / max(self.written[name], 1)
        r = self.hits[name] / max(self.sung, 1)
        return 2 * p * r / max(p + r, 1e-9)


def pitch_set(key, scale):
    return frozenset((key + i) % 12 for i in SCALES[scale])


def annotated_key(reference):
    """The scale of the table that holds the most annotated notes (rounded), the most common
    of equal ones (table order: Major and Natural Minor first) with the tonic that comes first
    or last most often; ties among the keys of one pitch set go to the one whose tonic is sung
    longest."""
    counts = [0.0] * 12
    for a, b, p in reference:
        counts[int(round(p)) % 12] += b - a
    best = None
    for s, scale in enumerate(SCALES):
        for key in range(12):
            held = sum(1 for *_, p in reference if int(round(p)) % 12 in pitch_set(key, scale))
            # More notes held first, then smaller sets (a tighter fit), then the commoner scale,
            # then the longer-sung tonic.
            rank = (held, -len(SCALES[scale]), -s, counts[key])
            if best is None or rank > best[0]:
                best = (rank, key, scale)
    return best[1], best[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converter")
    parser.add_argument("--tunes", type=int, default=6)
    parser.add_argument("--ssvd", default=os.environ.get("MOONWHISPER_SSVD", ""))
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--keep", help="render into this folder and keep the files")
    args = parser.parse_args()
    converter = os.path.abspath(args.converter)
    auto = ["--key", "auto", "--scale", "auto"]
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        print("| melodies | files | F Chromatic | F auto key+scale | key and scale right | same notes | kept Chromatic |")
        print("|---|---|---|---|---|---|---|")
        everything = Tally()
        for kind in KINDS:
            tally = Tally()
            for index in range(args.tunes):
                wav, reference, key, scale, condition = melody(kind, index, folder)
                chromatic, _, _ = convert(converter, wav, ["--pitchMode", "Chromatic"], folder)
                notes, found, err = convert(converter, wav, auto, folder)
                for t in (tally, everything):
                    t.add(reference, chromatic, notes)
                    t.right += found == (key, scale)
                    t.same_notes += found is not None and pitch_set(*found) == pitch_set(key, scale)
                    t.chromatic += found is None
                if args.verbose:
                    print(f"  {kind} {KEYS[key]} {condition}: found {found}, F {matched(reference, chromatic)} -> "
                          f"{matched(reference, notes)} of {len(reference)}; " + " ".join(err.split("\n")[:2]))
            print(f"| {kind} | {tally.files} | {tally.f('Chromatic'):.2f} | {tally.f('auto'):.2f} | {tally.right} | "
                  f"{tally.same_notes} | {tally.chromatic} |")
        print(f"| all | {everything.files} | {everything.f('Chromatic'):.2f} | {everything.f('auto'):.2f} | "
              f"{everything.right} | {everything.same_notes} | {everything.chromatic} |")

        if args.ssvd:
            root = os.path.join(args.ssvd, "train&valid")
            files = sorted(os.path.join(root, f) for f in os.listdir(root)
                           if f.endswith(".flac") and os.path.exists(os.path.join(root, f[:-5] + ".txt")))
            tally = Tally()
            held = total = 0
            for flac in files:
                reference = []
                with open(flac[:-5] + ".txt") as f:
                    for line in f:
                        parts = line.split()
                        if len(parts) == 3:
                            reference.append((float(parts[0]), float(parts[1]), float(parts[2])))
                chromatic, _, _ = convert(converter, flac, ["--pitchMode", "Chromatic"], scratch)
                notes, found, err = convert(converter, flac, auto, scratch)
                tally.add(reference, chromatic, notes)
                key, scale = annotated_key(reference)
                tally.right += found == (key, scale)
                tally.same_notes += found is not None and pitch_set(*found) == pitch_set(key, scale)
                tally.chromatic += found is None
                total += len(reference)
                chosen = pitch_set(*found) if found else frozenset(range(12))
                held += sum(1 for *_, p in reference if int(round(p)) % 12 in chosen)
                if args.verbose:
                    print(f"  {os.path.basename(flac)}: annotated {KEYS[key]} {scale}, found {found}, F "
                          f"{matched(reference, chromatic)} -> {matched(reference, notes)} of {len(reference)}")
            print(f"\nSSVD train&valid: {tally.files} recordings, {tally.sung} annotated notes")
            print(f"  F Chromatic {tally.f('Chromatic'):.3f}, auto key+scale {tally.f('auto'):.3f}")
            print(f"  key and scale = annotated: {tally.right}; same notes: {tally.same_notes}; kept Chromatic: {tally.chromatic}")
            print(f"  annotated notes inside the scale used: {100.0 * held / max(total, 1):.1f}%")


if __name__ == "__main__":
    main()
