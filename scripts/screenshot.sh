#!/usr/bin/env bash
# Starts the standalone program under a virtual X display (Xvfb), waits for its window and
# saves a picture of it.   bash scripts/screenshot.sh [OUT.png]   (default docs/window.png)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
out=$(realpath -m "${1:-docs/window.png}")
app="$root/${BUILD_DIR:-build}/MOONWHISPER_artefacts/Release/Standalone/MOONWHISPER"

bash scripts/install-deps.sh
[ -x "$app" ] || bash scripts/build.sh
mkdir -p "$(dirname "$out")"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# Inside the virtual display: start the program with a private HOME, wait for the window,
# grab it, stop the program.
HOME="$home" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    app="$1"; out="$2"; root="$3"
    "$app" >/dev/null 2>&1 &
    pid=$!
    id=$(bash "$root/scripts/wait-for-window.sh" $pid)
    geometry=$(xwininfo -id "$id" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{print w\"x\"h\"+\"x\"+\"y}")
    import -window root -crop "$geometry" +repage "$out"
    kill $pid
' _ "$app" "$out" "$root"
echo "saved $out"
