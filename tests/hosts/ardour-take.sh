#!/usr/bin/env bash
# A take dragged from the plug-in's window into Ardour, as far as it can be done headless.
# Ardour's own import (the editor's, behind a file drop or its Import dialog) needs its GUI,
# which the Lua interpreter (ardour7-lua) does not have, and the session has no import of its
# own in Lua. So the take's file goes into a session the way Ardour keeps the MIDI it records
# (a file among the session's MIDI files, a source and a region on a MIDI track's playlist,
# placed on the bar the file starts on), and Ardour, loading the session, reads it with its
# own MIDI file reader. The take was sung while a host played at 90 bpm from beat 6.5: in
# Ardour each note must sit on the beat the host gave when it was sung.
#   ardour-take.sh WRITE_TAKE
set -u
write_take="$1"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if ! command -v ardour7-lua >/dev/null; then
    echo "SKIP: ardour7-lua is not installed (Debian package ardour)" >&2
    exit 77
fi

source "$root/tests/hosts/private-jack.sh"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work/home"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$HOME"

"$write_take" "$work/take.mid" 90 6.5 >"$work/sung.txt" || { echo "FAIL: no take written" >&2; exit 1; }

start_jack

session="$work/session"
cat >"$work/create.lua" <<LUA
AudioEngine:set_backend ("JACK", "ardour", "")
local s = create_session ("$session", "song", 48000)
assert (s, "no session")
s:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
                  false, ARDOUR.PluginInfo (), nil, nil, 1, "take", ARDOUR.PresentationInfo.max_order,
                  ARDOUR.TrackMode.Normal, true)
s:save_state ("", false, false, false, false, false)
close_session ()
print ("created")
LUA
timeout 120 ardour7-lua "$work/create.lua" >"$work/create.log" 2>&1
grep -q '^created' "$work/create.log" || { echo "FAIL: Ardour did not create the session" >&2; tail -5 "$work/create.log" >&2; exit 1; }

# The take's file as one of the session's MIDI files, a source, and a region on the track's
# playlist at the bar line the file starts on (a quarter note is 1920 of Ardour's ticks).
python3 - "$session" "$work/take.mid" "$work/sung.txt" <<'PY' || { echo "FAIL: the take could not be put into the session" >&2; exit 1; }
import math, pathlib, re, shutil, sys
session, take, sung = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
first_beat = float(open(sung).readline().split()[1])
bar = math.floor(first_beat / 4) * 4
midifiles = session / "interchange" / "session" / "midifiles"
midifiles.mkdir(parents=True, exist_ok=True)
shutil.copy(take, midifiles / "take.mid")
xml = (session / "song.ardour").read_text()
length = 40 * 1920   # ten bars: longer than the take
region = ('<Region name="take{suffix}" muted="0" opaque="1" locked="0" video-locked="0" automatic="{auto}" '
          'whole-file="{whole}" import="1" external="0" sync-marked="0" left-of-split="0" right-of-split="0" '
          'hidden="0" position-locked="0" valid-transients="0" start="b0" length="b{length}@b{position}" '
          'sync-position="b0" ancestral-start="b0" ancestral-length="b0@b0" stretch="1" shift="1" '
          'layering-index="0" tags="" contents="0" id="{id}" type="midi" first-edit="nothing" '
          'source-0="900001" master-source-0="900001"/>')
source = ('<Source name="take.mid" type="midi" flags="Writable,CanRename" id="900001" '
          'natural-position="a0" origin="take.mid"/>')
xml = re.sub(r"<Sources/>|<Sources>", lambda m: "<Sources>" + source + ("</Sources>" if m.group(0) == "<Sources/>" else ""), xml, count=1)
whole = region.format(suffix="", auto=1, whole=1, length=length, position=0, id=900002)
xml = re.sub(r"<Regions/>|<Regions>", lambda m: "<Regions>" + whole + ("</Regions>" if m.group(0) == "<Regions/>" else ""), xml, count=1)
placed = region.format(suffix=".1", auto=0, whole=0, length=length, position=int(bar * 1920), id=900003)
xml, n = re.subn(r'(<Playlist [^>]*name="take"[^>]*?)(/>|>)',
                 lambda m: m.group(1) + ">" + placed + ("</Playlist>" if m.group(2) == "/>" else ""), xml, count=1)
assert n == 1, "no playlist for the track"
(session / "song.ardour").write_text(xml)
PY

# Ardour loads the session and lists the notes of the track's region: the region's position
# and each note's time in it, as quarter notes and ticks ("7:652", 1920 ticks a quarter).
cat >"$work/read.lua" <<LUA
AudioEngine:set_backend ("JACK", "ardour", "")
local s = load_session ("$session", "song")
assert (s, "the session did not load")
local t = s:route_by_name ("take"):to_track ()
for r in t:playlist ():region_list ():iter () do
  local mr = r:to_midiregion ()
  local position = r:position ():beats ():str ()
  for n in ARDOUR.LuaAPI.note_list (mr:model ()):iter () do
    print ("note " .. n:note () .. " " .. position .. " " .. n:time ():str ())
  end
end
close_session ()
print ("read")
LUA
timeout 120 ardour7-lua "$work/read.lua" >"$work/read.log" 2>&1
grep -q '^read' "$work/read.log" || { echo "FAIL: Ardour did not read the session" >&2; tail -5 "$work/read.log" >&2; exit 1; }

python3 - "$work/sung.txt" "$work/read.log" <<'PY'
import sys
sung = [(int(n), float(b)) for n, b in (line.split() for line in open(sys.argv[1]))]
def beats(text):
    whole, ticks = text.split(":")
    return int(whole) + int(ticks) / 1920
heard = [(int(n), beats(p) + beats(t)) for _, n, p, t in (line.split() for line in open(sys.argv[2]) if line.startswith("note "))]
tolerance = 1.0 / 960   # one tick of the take's file
worst = max((abs(a[1] - b[1]) for a, b in zip(sung, heard)), default=float("nan"))
ok = len(sung) >= 8 and [n for n, _ in heard] == [n for n, _ in sung] and worst <= tolerance
print(f"{'ok' if ok else 'FAIL'}: Ardour reads the take's {len(heard)} notes ({len(sung)} sung), "
      f"each on the beat it was sung over (worst {worst * 1000:.2f} thousandths of a beat)",
      file=sys.stdout if ok else sys.stderr)
sys.exit(0 if ok else 1)
PY
