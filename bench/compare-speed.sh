#!/usr/bin/env bash
# How fast moonwhisper-convert hears a melody, beside aubio on the same input, in one run.
#   bash bench/compare-speed.sh          # 5 repetitions of each tool
#   bash bench/compare-speed.sh 9        # or any other number
# The input is made here: sung-like melodies (General MIDI "Voice Oohs" and "Choir Aahs",
# rendered with fluidsynth from Debian's soundfont) joined to 150 s, 44.1 kHz, in a temporary
# folder that is removed at the end. Each tool runs as a whole process (file decoding
# included) and its CPU time (user + system) is taken; the median of the repetitions is
# printed as a real-time factor (seconds of audio per CPU second) and as a ratio to aubio's
# pitch tracker (aubiopitch -p yinfft, the same 1024-sample window and 256-sample hop as
# MOONWHISPER's detector) and to aubionotes. The converter runs in Melody mode with the
# built-in sound off. Debian packages only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

repetitions=${1:-5}
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [repetitions]" >&2; exit 2; }

bash scripts/install-deps.sh
converter="${BUILD_DIR:-build}/tools/moonwhisper-convert"
[ -x "$converter" ] || bash scripts/build.sh
converter=$(cd "$(dirname "$converter")" && pwd)/$(basename "$converter")

work=$(mktemp -d "${TMPDIR:-/tmp}/moonwhisper-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$converter" "$work" "$repetitions" <<'EOF'
import os
import random
import resource
import statistics
import subprocess
import sys
import time
import wave

sys.path.insert(0, "scripts")
from smf import write_midi  # noqa: E402

converter, work, repetitions = sys.argv[1], sys.argv[2], int(sys.argv[3])
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
MAJOR = [0, 2, 4, 5, 7, 9, 11]
TARGET_SECONDS = 150.0

# Phrases of 12 notes in a major key, for a bass, a male and a female voice in turn,
# legato or detached, some with vibrato, each rendered on its own and then joined.
parts = []
seconds = 0.0
index = 0
while seconds < TARGET_SECONDS:
    rng = random.Random(500 + index)
    low = [40, 48, 57][index % 3]
    key = rng.randrange(12)
    scale = [n for n in range(low, low + 20) if (n - key) % 12 in MAJOR]
    events = [(0.0, bytes([0xB0, 1, 40]))] if index % 2 else []
    t, position = 0.3, rng.randrange(len(scale) // 2, len(scale))
    for _ in range(12):
        position = max(0, min(len(scale) - 1, position + rng.choice([-2, -1, -1, 1, 1, 2, 0])))
        slot = rng.choice([0.4, 0.5, 0.5, 0.75, 1.0])
        length = slot * (0.55 if index % 4 == 3 else 0.93)
        events.append((t, bytes([0x90, scale[position], rng.randrange(80, 120)])))
        events.append((t + length, bytes([0x80, scale[position], 0])))
        t += slot
    mid, wav = os.path.join(work, f"phrase{index}.mid"), os.path.join(work, f"phrase{index}.wav")
    write_midi(mid, events, [53, 52][index % 2])
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.8", "-r", "44100", "-F", wav, SOUNDFONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        parts.append((w.getparams(), w.readframes(w.getnframes())))
        seconds += w.getnframes() / w.getframerate()
    index += 1

melody = os.path.join(work, "melody.wav")
with wave.open(melody, "wb") as out:
    out.setparams(parts[0][0])
    for params, frames in parts:
        out.writeframes(frames)
with wave.open(melody) as w:
    duration = w.getnframes() / w.getframerate()
    layout = f"{w.getframerate()} Hz, {w.getnchannels()} channels"

midi = os.path.join(work, "melody.mid")
tools = [
    ("moonwhisper-convert, offline tracking", [converter, melody, "-o", midi, "--mode", "Melody", "--no-sound"]),
    ("moonwhisper-convert --tracking live", [converter, melody, "-o", midi, "--mode", "Melody", "--no-sound", "--tracking", "live"]),
    ("moonwhisper-convert --tracking steady", [converter, melody, "-o", midi, "--mode", "Melody", "--no-sound", "--tracking", "steady"]),
    ("aubiopitch -p yinfft -B 1024 -H 256", ["aubiopitch", "-p", "yinfft", "-B", "1024", "-H", "256", "-i", melody]),
    ("aubionotes -B 1024 -H 256", ["aubionotes", "-B", "1024", "-H", "256", "-i", melody]),
]


def cpu_seconds(command):
    """CPU time (user + system) of one whole run of command, and its wall time."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), wall


# Rounds: every tool once per round, so a busy moment of the machine hits all of them alike.
times = {name: [] for name, _ in tools}
walls = {name: [] for name, _ in tools}
for name, command in tools:
    cpu_seconds(command)  # warm-up: the files and the programs in the page cache
for _ in range(repetitions):
    for name, command in tools:
        cpu, wall = cpu_seconds(command)
        times[name].append(cpu)
        walls[name].append(wall)

median = {name: statistics.median(values) for name, values in times.items()}
factor = {name: duration / max(median[name], 1e-9) for name in median}
pitch, notes = factor[tools[3][0]], factor[tools[4][0]]

print(f"input: {duration:.1f} s of rendered sung melodies ({len(parts)} phrases joined, {layout}); "
      f"median of {repetitions} runs, whole process, CPU time = user + system")
print(f"{'tool':<40} {'CPU s':>7} {'wall s':>7} {'x real time':>12} {'/ aubiopitch':>13} {'/ aubionotes':>13}")
for name, _ in tools:
    print(f"{name:<40} {median[name]:7.3f} {statistics.median(walls[name]):7.3f} {factor[name]:11.0f}x "
          f"{factor[name] / pitch:12.2f}x {factor[name] / notes:12.2f}x")
EOF
