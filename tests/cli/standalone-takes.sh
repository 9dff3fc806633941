#!/usr/bin/env bash
# A singer hums into the standalone program and keeps it: the program runs on a virtual
# display with JACK as its audio device (a private server, dummy driver, 48 kHz); a sung
# melody is played into its input, and its Options menu is driven with the keyboard:
#   1. "Save last take as MIDI...": the file chooser's default (the take's time, in ~/Music)
#      is accepted; the file holds the notes the converter's Live tracking gives for the
#      same audio, at the same times from the first note;
#   2. the melody once more, and "Start a new take" while it is sung: the take splits there;
#   3. "Save all takes...": the folder chooser's default is accepted; three files, the two
#      halves of the second melody holding its notes between them;
#   4. "Reset to default state" (the program makes a new processor), then "Save all takes..."
#      again into the folder that holds the three files, one of them now the user's edited
#      copy: the same takes, the edited copy kept as it was, its take saved beside it under a
#      free name, and a message box that says so; the two unchanged files are not copied again.
# With JACK's input open, even with its input ports connected to nothing, the status frame
# reads "sing to me" (one short line), not the text shown when no input is open.
#   bash tests/cli/standalone-takes.sh PATH/TO/MOONWHISPER PATH/TO/moonwhisper-convert
set -uo pipefail
app=$(realpath "$1")
converter=$(realpath "$2")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
for tool in jackd jack-play xdotool xvfb-run fluidsynth; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

source "$root/tests/hosts/private-jack.sh"

# The melody, and the notes the converter hears in it with the plug-in's own tracking.
python3 "$root/scripts/demo-melody.py" "$work/melody.mid" >/dev/null
fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 48000 -F "$work/melody.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/melody.mid" >/dev/null 2>&1
"$converter" "$work/melody.wav" --tracking live -o "$work/converter.mid" >/dev/null 2>&1 || { echo "FAIL: the converter" >&2; exit 1; }

# JACK as the program's audio device, its input heard from the first start.
home="$work/home"
mkdir -p "$home/.config" "$home/Music"
cat >"$home/.config/MOONWHISPER.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="shouldMuteInput" val="0"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
</PROPERTIES>
XML
start_jack

xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    set -u
    app="$1"; work="$2"; root="$3"; home="$work/home"
    HOME="$home" "$app" >"$work/app.log" 2>&1 &
    pid=$!
    trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
    id=$(bash "$root/scripts/wait-for-window.sh" $pid) || exit 1
    for _ in $(seq 50); do jack_lsp | grep -q "^MOONWHISPER:in_1" && break; sleep 0.2; done
    jack_lsp | grep -q "^MOONWHISPER:in_1" || { echo "FAIL: the program did not join the JACK server" >&2; exit 1; }
    # Only the melody reaches the input (the dummy capture ports are silent anyway).
    jack_disconnect system:capture_1 MOONWHISPER:in_1 2>/dev/null
    jack_disconnect system:capture_2 MOONWHISPER:in_2 2>/dev/null
    sing() { JACK_PLAY_CONNECT_TO="MOONWHISPER:in_%d" timeout 60 jack-play "$work/melody.wav" >/dev/null 2>&1; }
    # The status text, cut from the window as tests/cli/standalone-input.sh cuts it, once the
    # disconnection has reached the program: input ports connected to nothing are still an
    # open input.
    sleep 1
    geometry=$(xwininfo -id "$id" | awk "/Absolute upper-left X/{x=\$4} /Absolute upper-left Y/{y=\$4} /Width/{w=\$2} /Height/{h=\$2} END{b=(w-560)/2; print \"260x38+\" x+b+150 \"+\" y+h-640-b+262}")
    timeout 20 import -window root -crop "$geometry" +repage "$work/status.png"
    # Opens the Options menu (the button at the left of the title bar) and picks an entry by
    # going up from the bottom: one step lands on the last entry that is not greyed.
    menu() {
        xdotool mousemove --window "$id" 38 14 click 1
        sleep 0.8
        xdotool mousemove --window "$id" 540 640
        for _ in $(seq "$1"); do xdotool key Up; sleep 0.15; done
        xdotool key Return
        sleep 1.5
    }

    sing
    sleep 5                          # the take ends 3 s after its last note
    menu 2                           # Save last take as MIDI... (Start a new take is greyed)
    xdotool key Return               # the chooser: its default name, in ~/Music
    sleep 1.5
    mkdir -p "$work/last"
    mv "$home/Music/"*.mid "$work/last/" 2>/dev/null

    sing &
    singing=$!
    sleep 4
    menu 1                           # Start a new take, while the melody is sung
    wait $singing
    sleep 5
    menu 1                           # Save all takes... (Start a new take is greyed again)
    xdotool key Return               # the folder chooser: ~/Music
    sleep 1.5
    mkdir -p "$work/all"
    mv "$home/Music/"*.mid "$work/all/" 2>/dev/null

    # "Play the dream" switched off, so that the reset shows: it comes back on.
    # The switch, cut from a picture of the whole screen (as scripts/screenshot.sh takes it).
    left=$(xwininfo -id "$id" | awk "/Absolute upper-left X/{print \$4}")
    top=$(xwininfo -id "$id" | awk "/Absolute upper-left Y/{print \$4}")
    snap() { timeout 20 import -window root -crop "30x14+$((left + 35))+$((top + 244))" +repage "$work/toggle-$1.png"; }
    snap before
    xdotool mousemove --window "$id" 50 251 click 1
    sleep 0.8
    snap off
    menu 3                           # Reset to default state: a new processor, the same takes
    for _ in $(seq 10); do           # the new window may take a moment to paint
        sleep 0.5
        snap reset
        [ "$(compare -metric AE "$work/toggle-before.png" "$work/toggle-reset.png" null: 2>&1)" = 0 ] && break
    done
    # The saved takes back in ~/Music, the first of them edited by the user since.
    cp "$work/all/"*.mid "$home/Music/"
    edited=$(ls "$home/Music/" | sort | head -n 1)
    echo "the user edited this copy" > "$home/Music/$edited"
    windows() { xwininfo -root -tree | grep -c "\"MOONWHISPER\""; }
    before=$(windows)
    menu 1                           # Save all takes... once more
    xdotool key Return
    sleep 1.5
    # The message that says which take went beside which file: one more window.
    echo "$before $(windows)" > "$work/windows"
    exit 0
' _ "$app" "$work" "$root"
status=$?
[ $status -ne 0 ] && { tail -5 "$work/app.log" >&2; exit 1; }
pixels() { compare -metric AE "$work/toggle-$1.png" "$work/toggle-$2.png" null: 2>&1; }
switched=$(pixels before off) reset=$(pixels before reset)
if [ "$switched" = 0 ] || [ "$reset" != 0 ]; then
    echo "FAIL: Reset to default state did not reset the program (its \"Play the dream\" switch: $switched pixels changed when switched off, $reset after the reset)" >&2
    exit 1
fi

read -r lines bright width < <(python3 "$root/tests/cli/status-text.py" "$work/status.png")
echo "input open: the status frame holds $lines line(s) of text, $width pixels wide"
if [ "$lines" -ne 1 ] || [ "$width" -gt 120 ]; then
    echo "FAIL: with JACK's input open the status does not read \"sing to me\"" >&2
    exit 1
fi

python3 - "$work" "$root/scripts" <<'PY'
import glob, os, sys
work, scripts = sys.argv[1], sys.argv[2]
sys.path.insert(0, scripts)
import smf
failures = 0
def check(what, ok):
    global failures
    print(("ok: " if ok else "FAIL: ") + what, file=sys.stdout if ok else sys.stderr)
    failures += 0 if ok else 1

def notes(path):
    found = smf.read_note_ons(path)
    return [(t - found[0][0], n) for t, _, n, _ in found] if found else []

expected = notes(os.path.join(work, "converter.mid"))
last = sorted(glob.glob(os.path.join(work, "last", "*.mid")))
check(f"Save last take as MIDI... wrote one file under the take's time ({[os.path.basename(f) for f in last]})",
      len(last) == 1 and os.path.basename(last[0]).startswith("MOONWHISPER take "))
if last:
    got = notes(last[0])
    same_notes = [n for _, n in got] == [n for _, n in expected]
    worst = max((abs(a[0] - b[0]) for a, b in zip(got, expected)), default=0.0) * 1000
    check(f"the saved take holds the converter's Live notes ({len(got)} notes, {len(expected)} expected, "
          f"times within {worst:.1f} ms)", same_notes and worst <= 2.0)

saved = sorted(glob.glob(os.path.join(work, "all", "*.mid")))
counts = sorted(len(notes(f)) for f in saved)
check(f"Save all takes... wrote every take, the second melody in two ({len(saved)} files, notes {counts})",
      len(saved) == 3 and counts[-1] == len(expected) and counts[0] > 0 and counts[0] + counts[1] == len(expected))
# After the reset, into the folder holding the three files, the first one edited by the user.
music = os.path.join(work, "home", "Music")
after_reset = sorted(os.path.basename(f) for f in glob.glob(os.path.join(music, "*.mid")))
names = [os.path.basename(f) for f in saved]
read = lambda folder, name: open(os.path.join(folder, name), "rb").read()
if names:
    first = names[0]
    beside = first[:-len(".mid")] + " (2).mid"
    check(f"the user's edited copy ({first}) is kept as it was",
          read(music, first) == b"the user edited this copy\n")
    check(f"after Reset to default state the same takes are saved again, the edited copy's beside it "
          f"as {beside} ({after_reset})",
          after_reset == sorted(names + [beside])
          and read(music, beside) == read(os.path.join(work, "all"), first)
          and all(read(music, n) == read(os.path.join(work, "all"), n) for n in names[1:]))
before, after = open(os.path.join(work, "windows")).read().split()
check(f"a message says which take went beside which file (windows: {before}, then {after})", int(after) == int(before) + 1)
sys.exit(1 if failures else 0)
PY
