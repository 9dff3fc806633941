#!/usr/bin/python3
"""Does offline tracking write the same notes at every sample rate? The demo melody and a few
rendered melodies (accuracy.py's, fluidsynth at 44.1 kHz) are converted with sox to other rates
and converted to MIDI; each rate's notes are scored against the same file's notes at 44.1 kHz
(onset within 50 ms, pitch within 50 cents, offsets ignored, one-to-one matching: mir_eval).
8 kHz is scored twice: the file resampled, and the file band-limited to a telephone's
300-3400 Hz first. With --ssvd DIR (a copy of SSVD v2.0) the first --ssvd-files recordings of its
train&valid folder are scored too (its test folder is never read).
    /usr/bin/python3 bench/accuracy/rates.py --converter build/tools/moonwhisper-convert
Needs sox, fluidsynth, fluid-soundfont-gm, timgm6mb-soundfont, python3-mir-eval (a few minutes)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import accuracy  # noqa: E402

RATES = [8000, 16000, 22050, 32000, 48000, 96000, 192000]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def demo(folder):
    mid, wav = os.path.join(folder, "demo.mid"), os.path.join(folder, "demo.wav")
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "demo-melody.py"), mid], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "1.0", "-r", "44100", "-F", wav,
                    accuracy.FLUID, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return wav


def resample(wav, rate, folder, telephone=False):
    stem = os.path.splitext(os.path.basename(wav))[0]
    out = os.path.join(folder, f"{stem}-{rate}{'-phone' if telephone else ''}.wav")
    effects = (["sinc", "300-3400"] if telephone else []) + ["rate", "-v", str(rate)]
    subprocess.run(["sox", wav, "-b", "24", out] + effects, check=True)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--converter", default=os.path.join(ROOT, "build", "tools", "moonwhisper-convert"))
    parser.add_argument("--melodies", type=int, default=6, help="rendered melodies besides the demo")
    parser.add_argument("--ssvd", default=os.environ.get("MOONWHISPER_SSVD", ""), help="a copy of SSVD v2.0")
    parser.add_argument("--ssvd-files", type=int, default=12)
    args = parser.parse_args()
    if shutil.which("sox") is None:
        sys.exit("rates.py needs sox: apt-get install sox")
    with tempfile.TemporaryDirectory() as folder:
        files = [("demo", demo(folder), ["--key", "C", "--scale", "Major"])]
        for i in range(args.melodies):
            wav, _, _, condition = accuracy.make_melody(i, folder)
            files.append((f"melody{i:02d} ({condition})", wav, ["--pitchMode", "Chromatic"]))
        if args.ssvd:
            for flac in accuracy.ssvd_files(args.ssvd)[: args.ssvd_files]:
                files.append((f"SSVD {os.path.basename(flac)}", flac, ["--pitchMode", "Chromatic"]))
        columns = [str(r) for r in RATES] + ["8000 phone"]
        print(f"{'file':38s} {'notes':>5s} " + " ".join(f"{c:>10s}" for c in columns))
        totals = {c: [0, 0, 0] for c in columns}   # matched, written, reference
        for name, wav, extra in files:
            reference = accuracy.run_converter(args.converter, wav, extra, folder)
            cells = []
            for column in columns:
                rate = int(column.split()[0])
                other = resample(wav, rate, folder, telephone=column.endswith("phone"))
                estimate = accuracy.run_converter(args.converter, other, extra, folder)
                ref = [(a, b, n) for a, b, n, _ in reference]
                p, r, f, *_ = accuracy.score(ref, estimate)
                matched = round(r * len(ref))
                totals[column][0] += matched
                totals[column][1] += len(estimate)
                totals[column][2] += len(ref)
                cells.append(f"{f:.2f} ({len(estimate):2d})")
            print(f"{name:38s} {len(reference):5d} " + " ".join(f"{c:>10s}" for c in cells))
        pooled = []
        for column in columns:
            m, w, s = totals[column]
            pooled.append(f"{2 * m / max(w + s, 1):.3f}")
        print(f"{'pooled F':38s} {'':5s} " + " ".join(f"{c:>10s}" for c in pooled))


if __name__ == "__main__":
    main()
