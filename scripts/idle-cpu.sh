#!/usr/bin/env bash
# How much CPU the standalone program's open window costs while nothing is sung: starts it
# under a virtual X display (Xvfb) with a private HOME, waits for its window, then reads the
# CPU time of the program and of the X server from /proc over SECONDS of idling (default 60).
#   bash scripts/idle-cpu.sh [SECONDS [PROGRAM]]   (PROGRAM: another build's standalone, to compare)
# Prints CPU seconds per idle minute and the share of one core, for the program and for the X
# server (which receives the window's pictures). A measurement, not a test: the figures
# depend on the machine and on what else runs on it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
app=$(realpath "${2:-$root/${BUILD_DIR:-build}/MOONWHISPER_artefacts/Release/Standalone/MOONWHISPER}")
[ -x "$app" ] || { echo "no standalone program at $app: build first (scripts/build.sh)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    app="$1"; root="$2"; seconds="$3"
    ticks=$(getconf CLK_TCK)
    # utime + stime of a process, in clock ticks (fields 14 and 15 of /proc/PID/stat; the
    # command name in field 2 is cut off first, as it may hold spaces).
    cpu () { sed "s/.*) //" "/proc/$1/stat" | awk "{print \$12 + \$13}"; }
    "$app" >/dev/null 2>&1 &
    pid=$!
    bash "$root/scripts/wait-for-window.sh" $pid >/dev/null
    sleep 2   # past the first paints and the audio device scan
    # The X server of this display (others may run beside it).
    xserver=""
    for p in $(pgrep -x Xvfb || true); do
        tr "\0" " " < /proc/$p/cmdline | grep -q -- "Xvfb $DISPLAY " && xserver=$p
    done
    app0=$(cpu $pid); x0=$( [ -n "$xserver" ] && cpu "$xserver" || echo 0 )
    start=$(date +%s.%N)
    sleep "$seconds"
    app1=$(cpu $pid); x1=$( [ -n "$xserver" ] && cpu "$xserver" || echo 0 )
    end=$(date +%s.%N)
    kill $pid
    wait $pid 2>/dev/null || true
    awk -v a=$((app1 - app0)) -v x=$((x1 - x0)) -v t="$ticks" -v s0="$start" -v s1="$end" "BEGIN {
        wall = s1 - s0
        printf \"idle for %.1f s\n\", wall
        printf \"program:  %.2f CPU s per idle minute (%.1f %% of a core)\n\", a / t * 60 / wall, a / t / wall * 100
        printf \"X server: %.2f CPU s per idle minute (%.1f %% of a core)\n\", x / t * 60 / wall, x / t / wall * 100
    }"
' _ "$app" "$root" "$seconds"
