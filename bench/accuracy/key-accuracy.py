#!/usr/bin/python3
"""How well moonwhisper-convert --print-key finds the key of a sung melody.

Rendered melodies: for each of the 24 major and natural minor keys, TUNES melodies of two
kinds, sung by a voice-like General MIDI patch with fluidsynth in three ranges, with and
without vibrato: "tonal" tunes (four bars over I, IV, V, I with chord notes on the beats and
a final tonic) and "walk" tunes (a random walk over the scale that starts and ends on its
tonic, which often leaves the key ambiguous even on paper). Each estimate is counted as
right, the relative key, a fifth away, the parallel key, or other.

Real singing (--ssvd DIR, the train&valid folder of SSVD v2.0 only; its test folder is
never read): the recordings carry no key, so the script reports plausibility and stability:
the estimate from the audio beside the key the same method finds in the annotated notes, and
whether the annotated first and second halves agree.
usage: key-accuracy.py CONVERTER [--tunes N] [--ssvd DIR] [--verbose]"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from smf import write_midi  # noqa: E402

RATE = 44100
FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KEYS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
SCALES = {"Major": [0, 2, 4, 5, 7, 9, 11], "Natural Minor": [0, 2, 3, 5, 7, 8, 10]}
MAJOR_PROFILE = [6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88]
MINOR_PROFILE = [6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17]


def render(mid, wav):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(RATE), "-F", wav, FLUID, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def melody(key, scale, index, folder, style):
    rng = random.Random(7919 * key + 31 * index + (0 if scale == "Major" else 5000))
    low = [45, 52, 60][index % 3]
    tonic = low + (key - low) % 12
    notes = [n for n in range(tonic - 5, tonic + 17) if (n - tonic) % 12 in SCALES[scale]]
    position = notes.index(tonic)
    events, t, sung = [], 0.3, []
    if index % 2:
        events.append((0.0, bytes([0xB0, 1, 40])))
    walk, slots = [position], []
    if style == "walk":
        for _ in range(14):
            walk.append(max(0, min(len(notes) - 1, walk[-1] + rng.choice([-2, -1, -1, 1, 1, 2, 0]))))
        walk.append(position)
        slots = [rng.choice([0.3, 0.4, 0.5, 0.75]) for _ in walk]
    else:
        # Four bars over I, IV, V, I: a chord note on each beat, a step between them, the
        # tonic at the end.
        walk, slots = [], []
        for chord in ([0, 2, 4], [3, 5, 0], [4, 6, 1], [0, 2, 4]):
            for _ in range(2):
                degree = rng.choice(chord)
                target = position + degree if degree < 5 or position + degree < len(notes) else position + degree - 7
                target = max(0, min(len(notes) - 1, target))
                walk += [target, max(0, min(len(notes) - 1, target + rng.choice([-1, 1])))]
                slots += [0.5, 0.25]
        walk.append(position)
        slots.append(1.0)
    for p, slot in zip(walk, slots):
        events.append((t, bytes([0x90, notes[p], 100])))
        events.append((t + slot * 0.9, bytes([0x80, notes[p], 0])))
        sung.append((notes[p], slot * 0.9))
        t += slot
    name = os.path.join(folder, f"{KEYS[key]}-{scale.replace(' ', '')}-{style}-{index}")
    write_midi(name + ".mid", events, [52, 53][index % 2])
    render(name + ".mid", name + ".wav")
    return name + ".wav", sung


def print_key(converter, audio):
    err = subprocess.run([converter, audio, "--print-key"], capture_output=True, text=True).stderr
    m = re.search(r"^key: (\S+) (.+?) \(confidence ([\d.]+)", err, re.M)
    if not m:
        return None  # no notes heard, or no scale holds them
    flats = {"Db": 1, "Eb": 3, "Gb": 6, "Ab": 8, "Bb": 10}
    tonic = flats[m.group(1)] if m.group(1) in flats else KEYS.index(m.group(1))
    return (tonic, m.group(2), float(m.group(3)))


def kind(found, key, scale):
    if found is None:
        return "none"
    k, s, _ = found
    relative = (key + 9) % 12 if scale == "Major" else (key + 3) % 12
    if (k, s) == (key, scale):
        return "right"
    if s != scale and k == relative:
        return "relative"
    if s == scale and (k - key) % 12 in (5, 7):
        return "fifth"
    if s != scale and k == key:
        return "parallel"
    return "other"


def estimate(notes):
    """The same method over (pitch, seconds) pairs: the best (key, scale, r)."""
    h = [0.0] * 12
    for pitch, seconds in notes:
        h[int(round(pitch)) % 12] += seconds
    best = None
    for scale, profile in (("Major", MAJOR_PROFILE), ("Natural Minor", MINOR_PROFILE)):
        for key in range(12):
            p = [profile[(pc - key) % 12] for pc in range(12)]
            mh, mp = sum(h) / 12, sum(p) / 12
            xy = sum((a - mh) * (b - mp) for a, b in zip(h, p))
            xx = sum((a - mh) ** 2 for a in h)
            yy = sum((b - mp) ** 2 for b in p)
            r = xy / (xx * yy) ** 0.5 if xx > 0 else 0.0
            if best is None or r > best[2] + 1e-12:
                best = (key, scale, r)
    return best


def ssvd(converter, root):
    folder = os.path.join(root, "train&valid")
    files = sorted(f for f in os.listdir(folder) if f.endswith(".flac") and os.path.exists(os.path.join(folder, f[:-5] + ".txt")))
    agree = halves = relative = 0
    confidences = []
    for f in files:
        ref = []
        with open(os.path.join(folder, f[:-5] + ".txt")) as t:
            for line in t:
                parts = line.split()
                if len(parts) == 3:
                    ref.append((float(parts[2]), float(parts[1]) - float(parts[0])))
        found = print_key(converter, os.path.join(folder, f))
        annotated = estimate(ref)
        first, second = estimate(ref[: len(ref) // 2]), estimate(ref[len(ref) // 2:])
        if found:
            confidences.append(found[2])
            k = kind(found, annotated[0], annotated[1])
            agree += k == "right"
            relative += k == "relative"
        halves += first[:2] == second[:2]
    n = len(files)
    confidences.sort()
    print(f"SSVD train&valid: {n} recordings")
    print(f"  audio estimate = annotated-notes estimate: {agree}/{n}; relative key: {relative}/{n}")
    print(f"  annotated first half = second half: {halves}/{n}")
    if confidences:
        print(f"  confidence: median {confidences[len(confidences) // 2]:.2f}, lowest {confidences[0]:.2f}, highest {confidences[-1]:.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converter")
    parser.add_argument("--tunes", type=int, default=3)
    parser.add_argument("--ssvd")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        for style in ("tonal", "walk"):
            counts, total, confidences, from_notes = {}, 0, [], {}
            for scale in SCALES:
                for key in range(12):
                    for index in range(args.tunes):
                        wav, sung = melody(key, scale, index, folder, style)
                        found = print_key(args.converter, wav)
                        k = kind(found, key, scale)
                        r = kind(estimate(sung), key, scale)
                        from_notes[r] = from_notes.get(r, 0) + 1
                        counts[k] = counts.get(k, 0) + 1
                        total += 1
                        if found:
                            confidences.append(found[2])
                        if k != "right" and args.verbose:
                            print(f"  {KEYS[key]} {scale} #{index}: {k} ({found}); from the rendered notes: {r}")
            print(f"{style} melodies: {total} in 24 keys; " + ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
            print(f"  right: {100.0 * counts.get('right', 0) / total:.1f}%; mean confidence {sum(confidences) / max(1, len(confidences)):.2f}")
            print("  the same method on the notes rendered (no listening): " + ", ".join(f"{k} {v}" for k, v in sorted(from_notes.items())))
    if args.ssvd:
        ssvd(args.converter, args.ssvd)


if __name__ == "__main__":
    main()
