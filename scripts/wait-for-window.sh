#!/usr/bin/env bash
# Inside an X display: waits up to 20 s for the "MOONWHISPER" window, lets it settle and
# prints its X window id. Fails (with a message naming PID's program) when it never appears.
#   bash scripts/wait-for-window.sh PID
set -euo pipefail
pid=$1
id=""
for _ in $(seq 1 100); do
    id=$(xwininfo -root -tree 2>/dev/null | grep "\"MOONWHISPER\"" | head -n 1 | awk '{print $1}' || true)
    [ -n "$id" ] && break
    sleep 0.2
done
if [ -z "$id" ]; then
    echo "the MOONWHISPER window did not appear" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi
sleep 1.5
echo "$id"
