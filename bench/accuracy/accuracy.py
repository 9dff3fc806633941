#!/usr/bin/python3
"""Accuracy and latency of moonwhisper-convert beside aubio, on melodies and drum hits rendered
with fluidsynth from Debian's General MIDI soundfonts, and on real singing (SSVD) and beatboxing
(VOPEC's LVT recordings, beatbox.py) when a copy is given. The reference notes are the MIDI that
was rendered. Note metric: onset within 50 ms, pitch within 50 cents, offsets ignored,
one-to-one matching (mir_eval)."""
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
import beatbox  # noqa: E402

RATE = 44100
FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
PADS = ["Kick", "Snare", "Hat", "Open Hat", "Tom", "Clap", "Crash", "Ride"]
PAD_NOTES = [36, 38, 42, 46, 41, 39, 49, 51]
KEYS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
MAJOR = [0, 2, 4, 5, 7, 9, 11]


def render(midi, wav, soundfont):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", str(RATE), "-F", wav, soundfont, midi],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_melody(index, folder):
    """A monophonic melody in a major key; returns (wav, reference notes, key)."""
    rng = random.Random(1000 + index)
    voice = ["bass", "male", "female"][index % 3]
    low = {"bass": 40, "male": 48, "female": 57}[voice]
    style = "staccato" if index % 4 == 3 else "legato"
    vibrato = index % 2 == 1
    key = rng.randrange(12)
    program = [52, 53][index % 2]  # Choir Aahs, Voice Oohs
    soundfont = FLUID if index % 5 != 4 else TIMGM
    scale = [n for n in range(low, low + 20) if (n - key) % 12 in MAJOR]
    t, notes, events = 0.5, [], []
    position = rng.randrange(len(scale) // 2, len(scale))
    if vibrato:
        events.append((0.0, bytes([0xB0, 1, 40])))  # modulation wheel: a moderate vibrato
    for _ in range(16):
        position = max(0, min(len(scale) - 1, position + rng.choice([-2, -1, -1, 1, 1, 2, 0])))
        note = scale[position]
        slot = rng.choice([0.4, 0.5, 0.5, 0.75, 1.0])
        length = slot * (0.5 if style == "staccato" else 0.93)
        events.append((t, bytes([0x90, note, rng.randrange(80, 120)])))
        events.append((t + length, bytes([0x80, note, 0])))
        notes.append((t, t + length, note))
        t += slot
    name = f"melody{index:02d}"
    mid, wav = os.path.join(folder, name + ".mid"), os.path.join(folder, name + ".wav")
    write_midi(mid, events, program)
    render(mid, wav, soundfont)
    condition = f"{voice}, {style}{', vibrato' if vibrato else ''}"
    return wav, notes, KEYS[key], condition


def run_converter(converter, wav, extra, folder, sung=None):
    """The notes printed; with a list `sung`, the same notes with the sung pitch (fractional
    MIDI note, from the "sung" column of --notes) in place of the note are appended to it."""
    out = os.path.join(folder, "out.mid")
    listed = os.path.join(folder, "out.csv")
    text = subprocess.run([converter, wav, "-o", out, "--print"] + (["--notes", listed] if sung is not None else []) + extra,
                          check=True, capture_output=True, text=True).stdout
    notes = []
    for line in text.splitlines():
        m = re.match(r"\s*([\d.]+) s\s+(.+?) \((\d+)\)\s+(\d+)\s+([\d.]+) s", line)
        if m:
            notes.append((float(m.group(1)), float(m.group(1)) + max(float(m.group(5)), 0.001), int(m.group(3)), m.group(2)))
    if sung is not None:
        with open(listed) as f:
            header = f.readline().strip().split(",")
            rows = [dict(zip(header, l.strip().split(","))) for l in f if l.strip()]
        sung.append([(a, b, float(r["sung"]) if r.get("sung") else n, name) for (a, b, n, name), r in zip(notes, rows)])
    return notes


def run_aubionotes(wav):
    text = subprocess.run(["aubionotes", "-i", wav], check=True, capture_output=True, text=True).stdout
    notes = []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            pitch, on, off = float(parts[0]), float(parts[1]), float(parts[2])
            notes.append((on, max(off, on + 0.001), int(round(pitch))))
    return notes


def hz(notes):
    return np.array([440.0 * 2 ** ((n - 69) / 12) for n in notes]) if len(notes) else np.zeros(0)


def score(reference, estimate):
    ref_i = np.array([[a, b] for a, b, _ in reference])
    ref_p = hz([n for _, _, n in reference])
    est_i = np.array([[a, b] for a, b, *_ in estimate]) if estimate else np.zeros((0, 2))
    est_p = hz([e[2] for e in estimate])
    p, r, f, _ = mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, onset_tolerance=0.05, pitch_tolerance=50.0, offset_ratio=None)
    f100 = mir_eval.transcription.precision_recall_f1_overlap(
        ref_i, ref_p, est_i, est_p, onset_tolerance=0.1, pitch_tolerance=50.0, offset_ratio=None)[2]
    # Latency: a note of the right pitch starting up to 300 ms after the reference onset.
    delays, octaves = [], 0
    for a, _, n in reference:
        later = [e[0] - a for e in estimate if e[2] == n and -0.05 <= e[0] - a <= 0.3]
        if later:
            delays.append(min(later))
        elif any(abs(e[0] - a) <= 0.05 and abs(e[2] - n) == 12 for e in estimate):
            octaves += 1
    return p, r, f, f100, delays, octaves


def ssvd_files(root):
    """The recordings of SSVD v2.0's train&valid folder (its test folder is held out and never read)."""
    folder = os.path.join(root, "train&valid")
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".flac")
                  and os.path.exists(os.path.join(folder, f[:-5] + ".txt")))


def ssvd_reference(flac):
    notes = []
    with open(flac[:-5] + ".txt") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                notes.append((float(parts[0]), float(parts[1]), float(parts[2])))
    return notes


def pooled(pairs, pitch_tolerance=50.0):
    """Note metrics over many files pooled: (P, R, F) at 50 and 100 ms, notes written per sung
    note, the share of written notes shorter than 60 ms, the median onset error (matched at 50 ms)."""
    matched = {0.05: 0, 0.1: 0}
    written = sung = short = 0
    errors = []
    for reference, estimate in pairs:
        ref_i = np.array([[a, b] for a, b, _ in reference]) if reference else np.zeros((0, 2))
        ref_p = np.array([440.0 * 2 ** ((p - 69) / 12) for *_, p in reference])
        est_i = np.array([[a, b] for a, b, *_ in estimate]) if estimate else np.zeros((0, 2))
        est_p = hz([e[2] for e in estimate])
        for tolerance in matched:
            pairs_found = mir_eval.transcription.match_notes(ref_i, ref_p, est_i, est_p, onset_tolerance=tolerance,
                                                             pitch_tolerance=pitch_tolerance, offset_ratio=None)
            matched[tolerance] += len(pairs_found)
            if tolerance == 0.05:
                errors += [est_i[j][0] - ref_i[i][0] for i, j in pairs_found]
        written += len(estimate)
        sung += len(reference)
        short += sum(1 for e in estimate if e[1] - e[0] < 0.06)
    out = {}
    for tolerance, m in matched.items():
        p, r = m / max(written, 1), m / max(sung, 1)
        out[tolerance] = (p, r, 2 * p * r / max(p + r, 1e-9))
    return out, written / max(sung, 1), short / max(written, 1), (np.median(errors) * 1000.0 if errors else float("nan"))


BASIC_PITCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "basic-pitch")


def run_basic_pitch(wav, folder):
    """basic-pitch (the model inside its npm package, TensorFlow.js on the CPU), one note at a time."""
    raw = os.path.join(folder, "bp.f32")
    subprocess.run(["sox", wav, "-r", "22050", "-c", "1", "-t", "f32", "-e", "floating-point", raw], check=True)
    text = subprocess.run(["node", os.path.join(BASIC_PITCH, "transcribe.js"), raw], check=True,
                          capture_output=True, text=True).stdout
    return [(float(a), max(float(b), float(a) + 0.001), int(p)) for a, b, p in (l.split() for l in text.splitlines() if l.strip())]


def ssvd(args, folder):
    """Real solo singing: SSVD v2.0 train&valid, Chromatic mode (the annotations are sung pitches)."""
    if not args.ssvd:
        return None, "no copy given (set MOONWHISPER_SSVD to a copy of the SSVD v2.0 repository)"
    if not os.path.isdir(os.path.join(args.ssvd, "train&valid")):
        return None, f"no 'train&valid' folder in {args.ssvd}"
    files = ssvd_files(args.ssvd)[: 2 if args.smoke else None]
    sung = []
    systems = {
        "MOONWHISPER offline": lambda wav: run_converter(args.converter, wav, ["--pitchMode", "Chromatic"], folder, sung),
        "MOONWHISPER Steady": lambda wav: run_converter(args.converter, wav, ["--tracking", "steady", "--pitchMode", "Chromatic"], folder),
        "MOONWHISPER Live": lambda wav: run_converter(args.converter, wav, ["--tracking", "live", "--pitchMode", "Chromatic"], folder),
        "aubionotes": run_aubionotes,
    }
    results, estimates = {}, {}
    for name, system in systems.items():
        estimates[name] = [system(f) for f in files]
        runs = list(zip([ssvd_reference(f) for f in files], estimates[name]))
        results[name] = pooled(runs)
        if name == "MOONWHISPER offline":
            # The same notes with the pitch not scored: how well the notes are found and cut.
            results[name + ", onsets only"] = pooled(runs, pitch_tolerance=1.0e5)
            # The same notes with the pitch sung (before rounding to a semitone) as their pitch.
            results[name + ", with the sung pitch"] = pooled(list(zip([ssvd_reference(f) for f in files], sung)))
    # basic-pitch runs at about real time on the CPU, so only on the first recordings, with
    # every other system scored on the same ones beside it.
    subset = {}
    if args.basic_pitch > 0:
        chosen = files[: args.basic_pitch]
        references = [ssvd_reference(f) for f in chosen]
        for name in systems:
            subset[name] = pooled(list(zip(references, estimates[name][: len(chosen)])))
        subset["basic-pitch, one note at a time"] = pooled([(r, run_basic_pitch(f, folder)) for r, f in zip(references, chosen)])
    return {"files": len(files), "notes": sum(len(ssvd_reference(f)) for f in files), "results": results,
            "subset": subset, "subset_files": args.basic_pitch}, ""


def melodies(args, folder):
    count = 2 if args.smoke else 24
    rows, totals = [], {}
    for i in range(count):
        wav, reference, key, condition = make_melody(i, folder)
        results = {
            "offline Scale": run_converter(args.converter, wav, ["--key", key, "--scale", "Major"], folder),
            "offline Chromatic": run_converter(args.converter, wav, ["--pitchMode", "Chromatic"], folder),
            "Steady Scale": run_converter(args.converter, wav, ["--tracking", "steady", "--key", key, "--scale", "Major"], folder),
            "Live Scale": run_converter(args.converter, wav, ["--tracking", "live", "--key", key, "--scale", "Major"], folder),
            "Live Chromatic": run_converter(args.converter, wav, ["--tracking", "live", "--pitchMode", "Chromatic"], folder),
            "aubionotes": run_aubionotes(wav),
        }
        for system, estimate in results.items():
            p, r, f, f100, delays, octaves = score(reference, estimate)
            rows.append((condition, system, p, r, f))
            t = totals.setdefault(system, {"p": [], "r": [], "f": [], "f100": [], "delays": [], "octaves": 0, "notes": 0})
            t["f100"].append(f100)
            t["p"].append(p)
            t["r"].append(r)
            t["f"].append(f)
            t["delays"] += delays
            t["octaves"] += octaves
            t["notes"] += len(reference)
        if i == 0:
            picture = os.path.join(args.docs, "accuracy-piano-roll.png")
            if not args.smoke:
                subprocess.run([args.converter, wav, "-o", os.path.join(folder, "roll.mid"), "--key", key, "--scale", "Major",
                                "--plot", picture], check=True, capture_output=True)
    return rows, totals


def drum_take(folder, name, hits, soundfont):
    events = []
    for t, pad in hits:
        events.append((t, bytes([0x99, PAD_NOTES[pad], 110])))
        events.append((t + 0.1, bytes([0x89, PAD_NOTES[pad], 0])))
    mid, wav = os.path.join(folder, name + ".mid"), os.path.join(folder, name + ".wav")
    write_midi(mid, events, 0, channel=9)
    render(mid, wav, soundfont)
    return wav


def drums(args, folder):
    pads = [0, 1, 2] if args.smoke else list(range(8))
    teach = []
    for pad in pads:
        wav = drum_take(folder, f"teach{pad}", [(0.3 + 0.5 * k, pad) for k in range(5)], FLUID)
        teach += ["--teach", f"{pad}={wav}"]
    rng = random.Random(7)
    sequence = [pad for pad in pads for _ in range(5)]
    rng.shuffle(sequence)
    hits = [(0.5 + 0.45 * k, pad) for k, pad in enumerate(sequence)]
    wav = drum_take(folder, "sequence", hits, TIMGM)
    # The Classic ears (the plug-in's default), as this table has always measured.
    classic = [extra for name, extra in beatbox.ears_runs(args.converter, ["classic"])[0] if name == "Classic"][0]
    detected = run_converter(args.converter, wav, ["--mode", "Drums"] + classic + teach, folder)
    detected_times = np.array([d[0] for d in detected])
    reference_times = np.array([t for t, _ in hits])

    # Classification: each reference hit against the first detection after it (the drum note
    # comes when the 23 ms capture is full), within 100 ms.
    confusion = np.zeros((8, 9), dtype=int)  # last column: missed
    used = set()
    for t, pad in hits:
        candidates = [i for i, d in enumerate(detected) if i not in used and -0.02 <= d[0] - t <= 0.1]
        if candidates:
            i = candidates[0]
            used.add(i)
            name = detected[i][3]
            confusion[pad][PADS.index(name) if name in PADS else 8] += 1
        else:
            confusion[pad][8] += 1
    ours = mir_eval.onset.f_measure(reference_times, detected_times, window=0.05)
    ours_late = mir_eval.onset.f_measure(reference_times + 0.03, detected_times, window=0.05)
    text = subprocess.run(["aubioonset", "-i", wav], check=True, capture_output=True, text=True).stdout
    aubio_times = np.array([float(x) for x in text.split()])
    theirs = mir_eval.onset.f_measure(reference_times, aubio_times, window=0.05)
    delays = [min(d - t for d in detected_times if d >= t - 0.02) for t in reference_times if any(d >= t - 0.02 for d in detected_times)]
    return pads, confusion, ours, ours_late, theirs, delays


def pink_noise(count, seed):
    """Gaussian noise shaped to a 1/f power spectrum, unit RMS."""
    spectrum = np.fft.rfft(np.random.default_rng(seed).standard_normal(count))
    frequency = np.fft.rfftfreq(count)
    frequency[0] = frequency[1]
    noise = np.fft.irfft(spectrum / np.sqrt(frequency), count)
    noise -= noise.mean()
    return noise / np.sqrt(np.mean(noise ** 2))


def mono(wav, noise_snr=None, span=None, seed=0):
    """Rewrites a rendering as mono float; with noise_snr, pink noise is added at that SNR (dB),
    both powers measured over span (start, end in seconds). Returns the file written."""
    rate, audio = beatbox.read_audio(wav)
    signal = audio.mean(axis=1)
    suffix = ""
    if noise_snr is not None:
        a, b = int(span[0] * rate), int(span[1] * rate)
        noise = pink_noise(len(signal), seed)
        signal = signal + noise * np.sqrt(np.mean(signal[a:b] ** 2) / np.mean(noise[a:b] ** 2) / 10 ** (noise_snr / 10))
        suffix = f"-snr{noise_snr}"
        peak = np.max(np.abs(signal))
        if peak > 0.99:
            signal *= 0.99 / peak
    out = wav[:-4] + "-mono" + suffix + ".wav"
    beatbox.write_audio(out, rate, signal)
    return out


NOISE_SNR = 10


def drum_kits(args, folder):
    """Same-kit teaching: each pad taught from one rendering of five of its hits, then a shuffled
    take of isolated hits of the same kit, clean and with pink noise at 10 dB SNR (teaching clean)."""
    kits = [("FluidR3", FLUID)] if args.smoke else [("FluidR3", FLUID), ("TimGM6mb", TIMGM)]
    pad_sets = [[0, 1, 2]] if args.smoke else [[0, 1, 2], list(range(8))]
    per_pad = 4 if args.smoke else 8
    runs, note = beatbox.ears_runs(args.converter, args.ears)
    notes = dict(zip(PAD_NOTES, PADS))
    rows = []
    for kit, soundfont in kits:
        teach = [(PADS[pad], mono(drum_take(folder, f"kit-{kit}-teach{pad}", [(0.3 + 0.5 * k, pad) for k in range(5)], soundfont)))
                 for pad in pad_sets[-1]]
        for pads in pad_sets:
            rng = random.Random(11)
            sequence = [pad for pad in pads for _ in range(per_pad)]
            rng.shuffle(sequence)
            hits = [(0.5 + 0.45 * k, pad) for k, pad in enumerate(sequence)]
            rendered = drum_take(folder, f"kit-{kit}-take{len(pads)}", hits, soundfont)
            reference = [(t, PADS[pad]) for t, pad in hits]
            span = (hits[0][0], hits[-1][0] + 0.45)
            for condition, wav in (("clean", mono(rendered)),
                                   (f"pink noise, {NOISE_SNR} dB SNR", mono(rendered, NOISE_SNR, span, seed=len(pads)))):
                for name, extra in runs:
                    detected, _ = beatbox.convert_drums(args.converter, wav, [t for t in teach if PADS.index(t[0]) in pads],
                                                        extra, folder, notes)
                    tally = beatbox.Tally()
                    tally.add(reference, detected)
                    rows.append((kit, len(pads), condition, name, tally))
                tally = beatbox.Tally()
                tally.add(reference, [(t, "") for t in beatbox.aubio_onsets(wav)], classes=False)
                rows.append((kit, len(pads), condition, "aubioonset", tally))
    return rows, per_pad, note, [name for name, _ in runs]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--converter", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--docs", default="docs")
    parser.add_argument("--basic-pitch", type=int, default=int(os.environ.get("MOONWHISPER_BASIC_PITCH", "0")),
                        help="also run basic-pitch (npm) on the first N SSVD recordings")
    parser.add_argument("--ssvd", default=os.environ.get("MOONWHISPER_SSVD", ""),
                        help="a copy of the SSVD v2.0 repository (only its train&valid folder is read)")
    parser.add_argument("--vopec", default=os.environ.get("MOONWHISPER_VOPEC", ""),
                        help="a copy of the VOPEC repository or its RawDataset folder (only the LVT recordings are read)")
    parser.add_argument("--ears", type=beatbox.parse_ears, default=beatbox.EARS,
                        help="the drum detectors to measure when the converter has --drum-ears (default classic,voice)")
    args = parser.parse_args()
    args.converter = os.path.abspath(args.converter)
    os.makedirs(args.docs, exist_ok=True)

    with tempfile.TemporaryDirectory() as folder:
        singing, why_not = ssvd(args, folder)
        rows, totals = melodies(args, folder)
        pads, confusion, ours, ours_late, theirs, drum_delays = drums(args, folder)
        kit_rows, kit_hits, kit_note, kit_ears = drum_kits(args, folder)
        # The real beatboxing runs in the smoke run only when a copy is given, on two performers.
        beatboxing, beatbox_why_not = beatbox.lvt(args.converter, args.vopec, folder, args.ears, 2 if args.smoke else None)

    lines = ["# How well MOONWHISPER listens", ""]
    lines += ["Measured by `bash bench/accuracy/run.sh` on melodies and drum hits rendered with fluidsynth from "
              "Debian's General MIDI soundfonts (FluidR3 and TimGM6mb; \"Choir Aahs\" and \"Voice Oohs\"), "
              "scored against the MIDI that was rendered: a note counts when its onset is within 50 ms and its "
              "pitch within 50 cents of a reference note (offsets ignored, one-to-one matching, mir_eval). "
              "aubio (`aubionotes`, `aubioonset`, default settings) ran on the same files.", ""]
    lines += ["## Real singing: SSVD v2.0", ""]
    if singing is None:
        lines += [f"Skipped: {why_not}.", ""]
    else:
        lines += [f"Solo sight-singing recorded on phones (SSVD v2.0, `train&valid` folder only: {singing['files']} recordings, "
                  f"{singing['notes']} sung notes marked by four trained annotators; the `test` folder is held out and never "
                  "read). Chromatic mode; a note counts when its onset is within 50 ms (or 100 ms) and its pitch within "
                  "50 cents of an annotated note, offsets ignored, one-to-one matching (mir_eval), pooled over all files.", "",
                  "| system | P (50 ms) | R (50 ms) | F (50 ms) | P (100 ms) | R (100 ms) | F (100 ms) | notes per sung note | shorter than 60 ms | median onset error |",
                  "|---|---|---|---|---|---|---|---|---|---|"]
        for name, (scores, per_note, short, median_error) in singing["results"].items():
            a, b = scores[0.05], scores[0.1]
            lines.append(f"| {name} | {a[0]:.2f} | {a[1]:.2f} | {a[2]:.2f} | {b[0]:.2f} | {b[1]:.2f} | {b[2]:.2f} | "
                         f"{per_note:.2f} | {100 * short:.0f} % | {median_error:+.0f} ms |")
        if singing["subset"]:
            lines += ["", f"Beside basic-pitch (the model inside the npm package `@spotify/basic-pitch` 1.0.1, its default "
                      f"thresholds, keeping the louder of overlapping notes), on the first {singing['subset_files']} "
                      "recordings only (it runs at about real time on one core without TensorFlow's native backend):", "",
                      "| system | P (50 ms) | R (50 ms) | F (50 ms) | F (100 ms) | notes per sung note | median onset error |",
                      "|---|---|---|---|---|---|---|"]
            for name, (scores, per_note, short, median_error) in singing["subset"].items():
                a, b = scores[0.05], scores[0.1]
                lines.append(f"| {name} | {a[0]:.2f} | {a[1]:.2f} | {a[2]:.2f} | {b[2]:.2f} | {per_note:.2f} | {median_error:+.0f} ms |")
        lines += ["", "The \"onsets only\" row scores the offline notes with the pitch left out: the notes are found "
                  "and cut far better than their pitches are scored. The \"with the sung pitch\" row (\"F with the sung "
                  "pitch\") scores the same notes at the pitch the note lists give in their \"sung\" column, before it "
                  "was rounded to a semitone. The annotations give each note the pitch the "
                  "annotators read from the spectrogram as a fraction of a semitone (51.06, 47.79, ...); these amateur "
                  "singers are often between two semitones, and a written MIDI note is a whole semitone, so a note sung "
                  "near a quarter tone fails the 50-cent test whichever way it is rounded. Measured with aubio's yinfft "
                  "over the middle of each annotated note (811 notes of the first 20 recordings), the annotated pitch "
                  "lies a median 0.25 semitone above the sung pitch (quartiles 0.13 and 0.38), which moves many "
                  "correctly rounded notes out of the tolerance. The benchmark does not correct for it.", ""]
    lines += ["## Rendered melodies", "",
              "The reference is the MIDI that was rendered, so a note's onset is its note-on, not the moment its "
              "sound appears: \"Choir Aahs\" (melodies 1, 3, 5, ...) is heard 60 to 450 ms after its note-on in the first melody, and in legato the "
              "previous note's release covers that build-up, so no tracker finds those onsets within 50 or 100 ms. "
              "\"Voice Oohs\" (melodies 2, 4, 6, ...) speaks at once.", "", "| system | melodies | precision | recall | F | F (100 ms) | octave errors | median onset delay | 95th percentile |",
              "|---|---|---|---|---|---|---|---|---|"]
    for system, t in totals.items():
        d = np.array(t["delays"]) * 1000.0 if t["delays"] else np.array([float("nan")])
        lines.append(f"| {system} | {len(t['f'])} | {np.mean(t['p']):.2f} | {np.mean(t['r']):.2f} | {np.mean(t['f']):.2f} | {np.mean(t['f100']):.2f} | "
                     f"{t['octaves']} of {t['notes']} | {np.median(d):.0f} ms | {np.percentile(d, 95):.0f} ms |")
    lines += ["", "The onset delay is the time from a note's MIDI note-on to the first estimated note of the same pitch "
              "(up to 300 ms later); it includes the attack of the soundfont's voice, which for \"Choir Aahs\" "
              "(melodies 1, 3, 5, ...) is longer than the 50 ms tolerance, so both systems score low there. "
              "The F (100 ms) column scores the same notes with a 100 ms onset tolerance.",
              "", "Per melody (F):", "", "| melody | " + " | ".join(totals) + " |", "|---|" + "---|" * len(totals)]
    for k in range(0, len(rows), len(totals)):
        lines.append(f"| {k // len(totals) + 1}: {rows[k][0]} | " + " | ".join(f"{r[4]:.2f}" for r in rows[k:k + len(totals)]) + " |")
    lines += ["", "The study behind the offline front end and the note model, piece by piece against a 60-line yardstick, "
              "is in [note-model.md](note-model.md).", "", "## Drums", "", f"With the Classic ears, taught with 5 hits per pad from one kit (FluidR3), classified on a shuffled take of "
              f"{len(pads) * 5} hits from another (TimGM6mb).", "",
              "| pad | " + " | ".join(PADS) + " | missed | accuracy |", "|---|" + "---|" * 10]
    for pad in pads:
        total = confusion[pad].sum()
        lines.append(f"| {PADS[pad]} | " + " | ".join(str(c) for c in confusion[pad]) + f" | {confusion[pad][pad] / max(total, 1):.2f} |")
    d = np.array(drum_delays) * 1000.0 if drum_delays else np.array([float("nan")])
    lines += ["", "| onsets (50 ms) | precision | recall | F |", "|---|---|---|---|",
              f"| MOONWHISPER (drum note time) | {ours[1]:.2f} | {ours[2]:.2f} | {ours[0]:.2f} |",
              f"| MOONWHISPER, 30 ms capture latency removed | {ours_late[1]:.2f} | {ours_late[2]:.2f} | {ours_late[0]:.2f} |",
              f"| aubioonset | {theirs[1]:.2f} | {theirs[2]:.2f} | {theirs[0]:.2f} |", "",
              f"Where the converter writes a drum note, after its hit: median {np.median(d):.0f} ms, 95th percentile "
              f"{np.percentile(d, 95):.0f} ms (the plug-in plays it when its capture is full, about 30 ms after the hit with "
              "the Classic ears and 93 ms with the Voice ears; the converter takes that delay off).", ""]
    lines += ["## Drums, taught and played on the same kit", "",
              f"Each pad taught from one rendering of five of its hits, then a shuffled take of {kit_hits} isolated hits "
              "a pad (0.45 s apart) rendered from the same kit, mixed to mono: clean, and with pink noise (1/f, fixed "
              f"seed) at {NOISE_SNR} dB SNR, the powers measured from the first hit to 0.45 s after the last; the teaching "
              "stays clean. A drum note matches a hit within 50 ms (one-to-one, mir_eval); class-aware F matches each "
              "pad on its own; \"classified right\" is the share of the hits matched regardless of pad whose pad is right.", ""]
    if kit_note:
        lines += [kit_note[0].upper() + kit_note[1:] + ".", ""]
    lines += ["| kit | pads | take | detector | onset F | class-aware F | classified right |", "|---|---|---|---|---|---|---|"]
    for kit, count, condition, name, tally in kit_rows:
        classes = ("-", "-") if name not in kit_ears else (f"{tally.classes()[2]:.2f}", f"{tally.matched_right():.2f}")
        lines.append(f"| {kit} | {count} | {condition} | {name} | {tally.onsets()[2]:.2f} | {classes[0]} | {classes[1]} |")
    lines += ["", "## Real beatboxing (LVT)", ""]
    lines += [f"Skipped: {beatbox_why_not}.", ""] if beatboxing is None else beatbox.lvt_markdown(beatboxing) + [""]
    if not args.smoke:
        lines += ["## What was heard", "", "The first melody, drawn by `moonwhisper-convert --plot`:", "",
                  "![piano roll](accuracy-piano-roll.png)", ""]
    report = "\n".join(lines)
    print(report)
    if not args.smoke:
        with open(os.path.join(args.docs, "accuracy.md"), "w") as f:
            f.write(report)


if __name__ == "__main__":
    sys.exit(main())
