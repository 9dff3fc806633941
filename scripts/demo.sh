#!/usr/bin/env bash
# Builds everything, renders a sung demo melody (General MIDI "Voice Oohs" from the
# Debian soundfont, through fluidsynth) and converts it to MIDI with moonwhisper-convert.
# Everything lands in ./demo: demo-melody.mid (what was sung), demo.wav, demo-notes.mid.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh

mkdir -p demo
echo "== the melody that is sung (C major, 120 bpm)"
python3 scripts/demo-melody.py demo/demo-melody.mid
fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 44100 -F demo/demo.wav /usr/share/sounds/sf2/FluidR3_GM.sf2 \
    demo/demo-melody.mid >/dev/null

echo "== what MOONWHISPER heard (key C, scale Major, offline tracking: one note per sung note)"
"${BUILD_DIR:-build}/tools/moonwhisper-convert" demo/demo.wav -o demo/demo-notes.mid --key C --scale Major --print
echo
echo "What the plug-in's Live tracking writes in real time (short notes at transitions):"
echo "  ${BUILD_DIR:-build}/tools/moonwhisper-convert demo/demo.wav -o demo/demo-live.mid --tracking live --print"
