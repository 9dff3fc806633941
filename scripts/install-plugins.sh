#!/usr/bin/env bash
# Copies the built VST3 module and LV2 bundle into the per-user plug-in folders
# (~/.vst3 and ~/.lv2), replacing older copies.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
artefacts="$root/${BUILD_DIR:-build}/MOONWHISPER_artefacts/Release"
[ -d "$artefacts/VST3/MOONWHISPER.vst3" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }

mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/MOONWHISPER.vst3" "$HOME/.lv2/MOONWHISPER.lv2"
cp -r "$artefacts/VST3/MOONWHISPER.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/MOONWHISPER.lv2" "$HOME/.lv2/"
echo "installed $HOME/.vst3/MOONWHISPER.vst3 and $HOME/.lv2/MOONWHISPER.lv2"
