#!/usr/bin/python3
"""Drum hits scored by class, and real beatboxing: the LVT recordings of the VOPEC data set.

For each performer the three pads are taught from the hits of the phrase recording (<Xxx>P2.wav)
and the improvisation (<Xxx>I2.wav) is converted in Drums mode. A detection matches an annotated
hit when its onset is within 50 ms (one-to-one, mir_eval.util.match_events): onset scores ignore
the classes, class-aware scores match each class on its own (a detection counts only when it
matches a hit of its class). Counts are pooled over the performers (micro-averaged).

Only <Xxx>P2.wav, <Xxx>I2.wav and their .csv files are read; everything else in the data set is
held out and never opened.

    /usr/bin/python3 bench/accuracy/beatbox.py --converter PATH --vopec DIR [--ears classic,voice] [--verbose]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import mir_eval
import numpy as np
from scipy.io import wavfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from smf import read_note_ons  # noqa: E402

WINDOW = 0.05
DRUM_CHANNEL = 10
BEATBOX_PADS = ["Kick", "Snare", "Hat"]
BEATBOX_NOTES = {36: "Kick", 38: "Snare", 42: "Hat"}   # the converter's default pad notes
LVT_LABELS = {"Kick": "Kick", "Snare": "Snare", "HH": "Hat"}
CUT_BEFORE, CUT_AFTER, TEACH_GAP = 0.010, 0.030, 0.4
EARS = ["classic", "voice"]


def parse_ears(text):
    """--ears classic,voice as a list, or an argparse error."""
    wanted = [e.strip().lower() for e in text.split(",") if e.strip()]
    unknown = [e for e in wanted if e not in EARS]
    if unknown or not wanted:
        raise argparse.ArgumentTypeError(f"'{text}': give one or more of {', '.join(EARS)}")
    return wanted


def ears_runs(converter, wanted=EARS):
    """The detectors to measure: [(name, extra options)], and a sentence when --drum-ears is missing."""
    text = subprocess.run([converter, "--help"], capture_output=True, text=True).stdout
    if "--drum-ears" in text:
        return [(e.capitalize(), ["--drum-ears", e]) for e in wanted], ""
    return [("Classic", [])], "this converter has no `--drum-ears` option: only Classic (its one detector) is measured"


def convert_drums(converter, wav, teach, extra, folder, notes):
    """Teaches the pads from [(pad, file)], converts wav in Drums mode and returns the drum notes
    as [(seconds, class)] (notes named by `notes`, others "other") and {pad: hits learnt}. A pad
    whose file yields no hit (the converter then stops) is left out and counted as 0 learnt."""
    out = os.path.join(folder, "drums.mid")
    taught = {pad: 0 for pad, _ in teach}
    teach = [(pad, os.path.abspath(f)) for pad, f in teach]
    while True:
        command = [converter, "--mode", "Drums"] + [a for pad, f in teach for a in ("--teach", f"{pad}={f}")] + extra + [wav, "-o", out]
        run = subprocess.run(command, capture_output=True, text=True)
        failed = re.search(r"no hits found in '(.*)' to teach", run.stdout + run.stderr)
        left = [(pad, f) for pad, f in teach if not failed or os.path.abspath(failed.group(1)) != f]
        if run.returncode != 0 and failed and 0 < len(left) < len(teach):
            teach = left
            continue
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(command)} failed: {run.stderr.strip()}")
        break
    for pad, hits in re.findall(r"taught (.+?): (\d+) hits?", run.stdout + run.stderr):
        taught[pad] = int(hits)
    found = [(t, notes.get(note, "other")) for t, channel, note, _ in read_note_ons(out) if channel == DRUM_CHANNEL]
    return found, taught


def aubio_onsets(wav):
    text = subprocess.run(["aubioonset", "-i", wav], check=True, capture_output=True, text=True).stdout
    return [float(x) for x in text.split()]


def read_audio(path):
    """(rate, float samples in [-1, 1], frames x channels)."""
    rate, data = wavfile.read(path)
    if data.dtype == np.int32:
        data = data / 2.0 ** 31   # 24-bit files come as the top bytes of 32-bit values
    elif data.dtype == np.int16:
        data = data / 2.0 ** 15
    elif data.dtype == np.uint8:
        data = (data - 128.0) / 128.0
    data = np.asarray(data, dtype=np.float64)
    return rate, data.reshape(len(data), -1)


def write_audio(path, rate, samples):
    wavfile.write(path, rate, np.asarray(samples, dtype=np.float32))


class Tally:
    """Hit-detection counts pooled over takes."""

    def __init__(self):
        self.references = self.detections = self.matched = self.class_matched = 0
        self.per_class = {}      # class: [references, detections, matched within the class]
        self.confusion = {}      # (reference class or "extra", detected class or "missed"): count
        self.errors = []         # detection minus reference onset of the class-agnostic matches, s

    def add(self, reference, detected, classes=True):
        """reference and detected: [(seconds, class)]; classes=False scores the onsets only."""
        ref_t = np.array([t for t, _ in reference], dtype=float)
        est_t = np.array([t for t, _ in detected], dtype=float)
        pairs = mir_eval.util.match_events(ref_t, est_t, WINDOW) if len(ref_t) and len(est_t) else []
        self.references += len(reference)
        self.detections += len(detected)
        self.matched += len(pairs)
        self.errors += [est_t[j] - ref_t[i] for i, j in pairs]
        if not classes:
            return
        for i, j in pairs:
            self._count((reference[i][1], detected[j][1]))
        for i in set(range(len(reference))) - {i for i, _ in pairs}:
            self._count((reference[i][1], "missed"))
        for j in set(range(len(detected))) - {j for _, j in pairs}:
            self._count(("extra", detected[j][1]))
        for name in {c for _, c in reference} | {c for _, c in detected}:
            r = [k for k, (_, c) in enumerate(reference) if c == name]
            d = [k for k, (_, c) in enumerate(detected) if c == name]
            hits = len(mir_eval.util.match_events(ref_t[r], est_t[d], WINDOW)) if r and d else 0
            counts = self.per_class.setdefault(name, [0, 0, 0])
            counts[0] += len(r)
            counts[1] += len(d)
            counts[2] += hits
            self.class_matched += hits

    def _count(self, key):
        self.confusion[key] = self.confusion.get(key, 0) + 1

    @staticmethod
    def prf(matched, detections, references):
        p, r = matched / max(detections, 1), matched / max(references, 1)
        return p, r, 2 * p * r / max(p + r, 1e-9)

    def onsets(self):
        return self.prf(self.matched, self.detections, self.references)

    def classes(self):
        return self.prf(self.class_matched, self.detections, self.references)

    def class_f(self, name):
        references, detections, matched = self.per_class.get(name, [0, 0, 0])
        return self.prf(matched, detections, references)[2]

    def matched_right(self):
        """The share of the class-agnostic matches whose detected class is the reference's."""
        right = sum(n for (a, b), n in self.confusion.items() if a == b)
        return right / max(self.matched, 1)

    def median_error_ms(self):
        return float(np.median(self.errors)) * 1000.0 if self.errors else float("nan")


def lvt_performers(root):
    """[(performer, phrase wav, improvisation wav)] of the performers who recorded both."""
    base = os.path.join(root, "RawDataset") if os.path.isdir(os.path.join(root, "RawDataset")) else root
    found = []
    for name in sorted(os.listdir(base)):
        folder = os.path.join(base, name)
        if not os.path.isdir(folder):
            continue
        takes = {}
        for f in os.listdir(folder):
            m = re.fullmatch(r"([A-Za-z]{3})([PI])2\.wav", f)
            if m and m.group(1).upper() == name.upper() and os.path.exists(os.path.join(folder, f[:-4] + ".csv")):
                takes[m.group(2)] = os.path.join(folder, f)
        if "P" in takes and "I" in takes:
            found.append((name, takes["P"], takes["I"]))
    return found


def lvt_hits(wav):
    """[(onset, offset, class)] from the .csv beside wav: rows come in pairs, the onset with its
    label, then the offset (whose label is not used)."""
    with open(wav[:-4] + ".csv") as f:
        rows = [line.strip().split(",") for line in f if line.strip()]
    hits = []
    for k in range(0, len(rows) - 1, 2):
        label = rows[k][1].strip()
        if label not in LVT_LABELS:
            raise ValueError(f"{wav[:-4]}.csv row {k + 1}: unknown label '{label}'")
        hits.append((float(rows[k][0]), float(rows[k + 1][0]), LVT_LABELS[label]))
    return hits


def teaching_files(wav, hits, folder):
    """One file per pad: each annotated hit of the phrase cut from 10 ms before its onset to
    30 ms after its offset, the hits 0.4 s of silence apart. Returns [(pad, file, hits in it)]."""
    rate, audio = read_audio(wav)
    gap = np.zeros((int(TEACH_GAP * rate), audio.shape[1]))
    files = []
    for pad in BEATBOX_PADS:
        cuts = [audio[max(0, int((on - CUT_BEFORE) * rate)): int((off + CUT_AFTER) * rate)] for on, off, c in hits if c == pad]
        if not cuts:
            continue
        path = os.path.join(folder, f"teach-{pad}.wav")
        write_audio(path, rate, np.concatenate([gap] + [x for cut in cuts for x in (cut, gap)]))
        files.append((pad, path, len(cuts)))
    return files


def lvt(converter, root, folder, wanted=EARS, limit=None):
    """Scores every performer; returns (results, "") or (None, why it was skipped)."""
    if not root:
        return None, "no copy given (set MOONWHISPER_VOPEC to a copy of the VOPEC repository)"
    if not os.path.isdir(root):
        return None, f"no folder {root}"
    performers = lvt_performers(root)[:limit]
    if not performers:
        return None, f"no LVT recordings (RawDataset/<XXX>/<Xxx>P2.wav and <Xxx>I2.wav with their .csv) in {root}"
    runs, note = ears_runs(converter, wanted)
    systems = [name for name, _ in runs] + ["aubioonset"]
    pooled = {s: Tally() for s in systems}
    taught = {name: {pad: [0, 0] for pad in BEATBOX_PADS} for name, _ in runs}   # [learnt, in the files]
    rows = []
    for performer, phrase, improvisation in performers:
        reference = [(on, c) for on, _, c in lvt_hits(improvisation)]
        teach = teaching_files(phrase, lvt_hits(phrase), folder)
        row = {"performer": performer, "hits": len(reference), "tallies": {}, "taught": {}}
        for name, extra in runs:
            detected, learnt = convert_drums(converter, improvisation, [(p, f) for p, f, _ in teach], extra, folder, BEATBOX_NOTES)
            for tally in (pooled[name], row["tallies"].setdefault(name, Tally())):
                tally.add(reference, detected)
            for pad, _, count in teach:
                taught[name][pad][0] += learnt.get(pad, 0)
                taught[name][pad][1] += count
            row["taught"][name] = {pad: (learnt.get(pad, 0), count) for pad, _, count in teach}
        detected = [(t, "") for t in aubio_onsets(improvisation)]
        for tally in (pooled["aubioonset"], row["tallies"].setdefault("aubioonset", Tally())):
            tally.add(reference, detected, classes=False)
        rows.append(row)
    return {"performers": len(performers), "hits": sum(r["hits"] for r in rows), "systems": systems,
            "ears": [name for name, _ in runs], "note": note, "pooled": pooled, "taught": taught, "rows": rows}, ""


def f2(x):
    return f"{x:.2f}"


def lvt_markdown(result, verbose=False):
    """The tables of an lvt() result, as markdown lines."""
    pooled, ears = result["pooled"], result["ears"]
    lines = [f"The LVT recordings of VOPEC (public repository `marc-ortuno/VOPEC`, MIT): {result['performers']} performers "
             "with both a phrase (`<Xxx>P2.wav`) and an improvisation (`<Xxx>I2.wav`). For each performer "
             "Kick, Snare and Hat are taught from the annotated hits of the phrase (each hit cut from 10 ms before "
             "its onset to 30 ms after its offset, the hits 0.4 s apart in one file per pad; the HH label is Hat), "
             f"and the improvisation ({result['hits']} annotated hits in all) is converted in Drums mode. A drum note "
             "matches a hit when its onset is within 50 ms (one-to-one, mir_eval); class-aware scores match each "
             "class on its own. Counts pooled over the performers. aubioonset (default settings) finds onsets only. "
             "The other VOPEC recordings (Kick_*, Snare_*, HH_*, Freestyle_*, the TestDataset and Dataset folders) are held out "
             "and never read.", ""]
    if result["note"]:
        lines += [result["note"][0].upper() + result["note"][1:] + ".", ""]
    lines += ["| system | onset P | onset R | onset F | class-aware P | class-aware R | class-aware F | "
              + " | ".join(f"{p} F" for p in BEATBOX_PADS) + " | matched hits classified right | median onset error |",
              "|---|" + "---|" * (8 + len(BEATBOX_PADS))]
    for name in result["systems"]:
        t = pooled[name]
        onset = " | ".join(f2(x) for x in t.onsets())
        if name in ears:
            classes = " | ".join(f2(x) for x in t.classes())
            per_class = " | ".join(f2(t.class_f(p)) for p in BEATBOX_PADS)
            right = f2(t.matched_right())
        else:
            classes, per_class, right = " | ".join(["-"] * 3), " | ".join(["-"] * len(BEATBOX_PADS)), "-"
        lines.append(f"| {name} | {onset} | {classes} | {per_class} | {right} | {t.median_error_ms():+.0f} ms |")
    for name in ears:
        t = pooled[name]
        detected = BEATBOX_PADS + sorted({b for _, b in t.confusion if b not in BEATBOX_PADS + ["missed"]})
        lines += ["", f"{name}: annotated class (rows) against the drum note written (columns), from the class-agnostic "
                  "matching; \"extra\" are drum notes that match no hit.", "",
                  "| annotated | " + " | ".join(detected) + " | missed |", "|---|" + "---|" * (len(detected) + 1)]
        for a in BEATBOX_PADS + ["extra"]:
            cells = [str(t.confusion.get((a, b), 0)) for b in detected] + ["-" if a == "extra" else str(t.confusion.get((a, "missed"), 0))]
            lines.append(f"| {a} | " + " | ".join(cells) + " |")
    lines += ["", "Teaching: hits each pad learnt (the converter's \"taught\" lines) against the hits cut into its file, "
              "summed over the performers.", "", "| detector | " + " | ".join(BEATBOX_PADS) + " |",
              "|---|" + "---|" * len(BEATBOX_PADS)]
    for name in ears:
        lines.append(f"| {name} | " + " | ".join(f"{a} of {b}" for a, b in (result["taught"][name][p] for p in BEATBOX_PADS)) + " |")
    if verbose:
        lines += ["", "Per performer (onset F / class-aware F; taught hits learnt of those in the files, Kick/Snare/Hat):", "",
                  "| performer | hits | " + " | ".join(result["systems"]) + " | " + " | ".join(f"{e} taught" for e in ears) + " |",
                  "|---|---|" + "---|" * (len(result["systems"]) + len(ears))]
        for row in result["rows"]:
            cells = []
            for name in result["systems"]:
                t = row["tallies"][name]
                cells.append(f"{f2(t.onsets()[2])} / {f2(t.classes()[2])}" if name in ears else f2(t.onsets()[2]))
            for name in ears:
                cells.append(" ".join(f"{a}/{b}" for a, b in (row["taught"][name].get(p, (0, 0)) for p in BEATBOX_PADS)))
            lines.append(f"| {row['performer']} | {row['hits']} | " + " | ".join(cells) + " |")
    return lines


def main():
    parser = argparse.ArgumentParser(description="Real beatboxing (VOPEC's LVT recordings) through moonwhisper-convert.")
    parser.add_argument("--converter", required=True)
    parser.add_argument("--vopec", default=os.environ.get("MOONWHISPER_VOPEC", ""),
                        help="a copy of the VOPEC repository or of its RawDataset folder (only the LVT recordings are read)")
    parser.add_argument("--ears", type=parse_ears, default=EARS,
                        help="the detectors to measure when the converter has --drum-ears (default classic,voice)")
    parser.add_argument("--verbose", action="store_true", help="also one row per performer")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        result, why_not = lvt(os.path.abspath(args.converter), args.vopec, folder, args.ears)
    if result is None:
        print(f"Real beatboxing skipped: {why_not}.")
        return 0
    print("\n".join(["## Real beatboxing (LVT)", ""] + lvt_markdown(result, args.verbose)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
