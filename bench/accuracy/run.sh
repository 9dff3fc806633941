#!/usr/bin/env bash
# How well MOONWHISPER listens, beside aubio (aubionotes / aubioonset) on the same files.
#   bash bench/accuracy/run.sh            # the full set: 24 melodies, 2 drum kits (a few minutes)
#   bash bench/accuracy/run.sh --smoke    # two melodies and short drum takes: checks the script works
# The drums: taught on one kit and played on the other, and taught and played on the same kit
# (clean, and with pink noise at 10 dB SNR), for each detector --drum-ears offers.
# Real singing: with MOONWHISPER_SSVD=DIR (a copy of the public SSVD v2.0 repository,
# xk-wang/SSVD-v2.0) its train&valid recordings are scored too; its test folder is never read.
# Without it that part is skipped with a message. MOONWHISPER_BASIC_PITCH=N also runs
# basic-pitch (npm, installed into bench/accuracy/basic-pitch) on the first N recordings.
# Real beatboxing: with MOONWHISPER_VOPEC=DIR (a copy of the public VOPEC repository,
# marc-ortuno/VOPEC, MIT, or of its RawDataset folder) the LVT recordings are scored: per
# performer the pads are taught from RawDataset/<XXX>/<Xxx>P2.wav and <Xxx>I2.wav is converted,
# both with the .csv beside them. Nothing else there is read (the Kick_*, Snare_*, HH_* and
# Freestyle_* takes, TestDataset/ and Dataset/ are held out). Without it that part is skipped with a message; --smoke scores two
# performers when it is given. bench/accuracy/beatbox.py --converter PATH --vopec DIR runs it alone.
# Prints one table and writes docs/accuracy.md (the full run only). Debian packages only.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"

bash scripts/install-deps.sh
missing=()
for p in aubio-tools python3-mir-eval python3-numpy python3-scipy timgm6mb-soundfont fluid-soundfont-gm fluidsynth; do
    [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -x "${BUILD_DIR:-build}/tools/moonwhisper-convert" ] || bash scripts/build.sh
if [ "${MOONWHISPER_BASIC_PITCH:-0}" != 0 ]; then
    need=()
    { command -v node && command -v npm; } >/dev/null || need+=(nodejs npm)
    command -v sox >/dev/null || need+=(sox libsox-fmt-all)
    if ((${#need[@]})); then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
    fi
    [ -d bench/accuracy/basic-pitch/node_modules/@spotify/basic-pitch ] || \
        (cd bench/accuracy/basic-pitch && npm install --no-audit --no-fund >/dev/null)
fi

# Debian's python3 (mir_eval and numpy come from Debian's packages).
exec /usr/bin/python3 bench/accuracy/accuracy.py --converter "${BUILD_DIR:-build}/tools/moonwhisper-convert" "$@"
