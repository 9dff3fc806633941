#!/usr/bin/env bash
# The standalone program hears its input from the first start: no "Audio input is muted"
# banner (which makes the window 30 pixels taller) unless the user's settings file asks for
# the mute, and a saved choice either way is kept. With no audio input open (here the
# settings switch every input channel off; on a machine without a sound card there is no
# device at all) the status frame says so in two lines of text instead of "sing to me".
#   bash tests/cli/standalone-input.sh PATH/TO/MOONWHISPER
set -euo pipefail
app=$(realpath "$1")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

settings_with () {
    mkdir -p "$1/.config"
    cat > "$1/.config/MOONWHISPER.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="$2"/>
  ${3:-}
</PROPERTIES>
XML
}

mkdir -p "$work/first" "$work/muted" "$work/unmuted" "$work/noinput"
settings_with "$work/muted" 1
settings_with "$work/unmuted" 0
settings_with "$work/noinput" 0 '<VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" audioDeviceInChans="0"/></VALUE>'

# One virtual display; each start gets its own HOME and reports its window's height.
xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    app="$1"; work="$2"; root="$3"
    for case in first muted unmuted noinput; do
        HOME="$work/$case" "$app" >/dev/null 2>&1 &
        pid=$!
        id=$(bash "$root/scripts/wait-for-window.sh" $pid) || { echo "($case start)" >&2; exit 1; }
        xwininfo -id "$id" | awk "/Height/{print \$2}" > "$work/$case.height"
        # The status text: the label (y 262, 38 high) within the frame (x 150, 260 wide) of
        # the 560 x 640 window content, which sits at the bottom of the window, centred.
        geometry=$(xwininfo -id "$id" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{b=(w-560)/2; print \"260x38+\" x+b+150 \"+\" y+h-640-b+262}")
        timeout 20 import -window root -crop "$geometry" +repage "$work/$case-status.png"
        kill $pid
        wait $pid 2>/dev/null || true
    done
' _ "$app" "$work" "$root"

first=$(cat "$work/first.height"); muted=$(cat "$work/muted.height"); unmuted=$(cat "$work/unmuted.height")
echo "window heights: first start $first, saved mute $muted, saved no mute $unmuted"
status=0
if [ "$muted" -ne $((first + 30)) ]; then
    echo "FAIL: the first start shows the mute banner, or a saved mute is not respected" >&2; status=1
fi
if [ "$unmuted" -ne "$first" ]; then
    echo "FAIL: a saved 'no mute' start differs from the first start" >&2; status=1
fi
read -r lines bright width < <(python3 "$root/tests/cli/status-text.py" "$work/noinput-status.png")
echo "no input open: the status frame holds $lines lines of text, $width pixels wide"
if [ "$lines" -ne 2 ] || [ "$width" -lt 150 ]; then
    echo "FAIL: with no audio input open the status does not say so (expected two lines of text at least 150 pixels wide)" >&2; status=1
fi
[ $status -eq 0 ] && echo "standalone input: ok"
exit $status
