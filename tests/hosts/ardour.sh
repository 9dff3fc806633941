#!/usr/bin/env bash
# Runs the LV2 bundle in Ardour, driven headless by its Lua interpreter (ardour7-lua) on a
# private JACK server (dummy driver, 48 kHz):
#   1. a session with one audio track and the plug-in on it, loaded with a taught state
#      (a preset bundle beside the plug-in), then switched to Melody in D major by choosing
#      the choice parameters' scale points, as a host's menu does;
#   2. a sung melody (rendered at run time) is recorded into the track by playing it into
#      the track's input, while the plug-in's MIDI output is captured;
#   3. the take is played back through the plug-in and its MIDI checked;
#   4. the same take, copied onto two more tracks whose plug-ins keep their defaults but for
#      Tracking (Live on one, Steady on the other), plays through both at once: Steady reports
#      its look-ahead as latency, so with Ardour compensating it each Steady note lands where
#      the converter puts it against Live's (the converter removes that latency as a host does);
#   5. the session is saved and closed, reopened, played again and saved again: the MIDI
#      and the plug-in's saved state (parameters and taught examples) must be the same.
# Every step's MIDI comes from jack_midi_dump on the track's MIDI output.
#   ardour.sh LV2_BUNDLE URI MAKE_STATE_SEEDS CONVERTER [VST3_BUNDLE]
set -u
bundle="$1"
uri="$2"
make_seeds="$3"
converter="$4"
vst3="${5:-}"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if ! command -v ardour7-lua >/dev/null; then
    echo "SKIP: ardour7-lua is not installed (Debian package ardour)" >&2
    exit 77
fi

# The private JACK server has been seen to die in the middle of a run on a busy machine
# ("JACK HALTED" in Ardour's log, the server's own log ending in process errors). That says
# nothing of the plug-ins, so such a run (exit 75) is made again from the start on a new
# server, up to three runs in all (on a slow day two runs in a row have lost it); any other
# failure stands.
if [ -z "${MW_ARDOUR_TRY:-}" ]; then
    for try in 1 2 3; do
        [ "$try" -gt 1 ] && echo "note: the JACK server died during the run; running it again on a new server" >&2
        MW_ARDOUR_TRY=$try bash "${BASH_SOURCE[0]}" "$@"
        status=$?
        [ "$status" -eq 75 ] || break
    done
    [ "$status" -eq 75 ] && status=1
    exit "$status"
fi

source "$root/tests/hosts/private-jack.sh"
failures=0
passes=0
check() { if [ "$2" -eq 0 ]; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi; }

# Ardour keeps its configuration and plug-in cache under the user's config folder: use our own.
export XDG_CONFIG_HOME="$work/config"
export XDG_CACHE_HOME="$work/cache"
export LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$work/home"
cp -r "$bundle" "$LV2_PATH/"

# The VST3, when given and Ardour's scanner can index it (Ardour does not scan by itself
# when it runs headless).
vst3_indexed=0
if [ -n "$vst3" ] && [ -x /usr/lib/ardour7/ardour-vst3-scanner ]; then
    mkdir -p "$work/home/.vst3"
    cp -r "$vst3" "$work/home/.vst3/"
    # Ardour takes an index made in the same second as the module for outdated.
    find "$work/home/.vst3" -exec touch -d "1 minute ago" {} +
    HOME="$work/home" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q \
        "$work/home/.vst3/$(basename "$vst3")" >"$work/vst3-scan.log" 2>&1 && vst3_indexed=1
    check "Ardour's scanner indexes the VST3" $([ "$vst3_indexed" = 1 ]; echo $?)
fi
export HOME="$work/home"

# The taught state (Drums mode, eight pads taught, non-default parameters) as a preset bundle.
"$make_seeds" "$work/states" >/dev/null
encoded=$(python3 "$root/tests/hosts/lv2-state-string.py" "$work/states/taught.state")
mkdir -p "$LV2_PATH/moonwhisper-taught.lv2"
cat >"$LV2_PATH/moonwhisper-taught.lv2/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:label "taught" ; rdfs:seeAlso <state.ttl> .
TTL
cat >"$LV2_PATH/moonwhisper-taught.lv2/state.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:label "taught" ;
    state:state [ <$uri:StateString> "$encoded" ] .
TTL

# The sung melody (C major: 60 62 64 65 67 69), rendered at the session's rate.
python3 "$root/scripts/demo-melody.py" "$work/melody.mid" >/dev/null
fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 48000 -F "$work/melody.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/melody.mid" >/dev/null 2>&1
seconds=$(python3 -c "import wave,sys; w=wave.open(sys.argv[1]); print(int(w.getnframes()/w.getframerate())+1)" "$work/melody.wav")

# The scale point a host offers for an entry, read from the installed description.
scale_point() { # parameter label
    sordi "$LV2_PATH/$(basename "$bundle")/dsp.ttl" 2>/dev/null | python3 -c '
import re, sys
param, label = sys.argv[1], sys.argv[2]
triples = [re.match(r"(\S+) (\S+) (.*) \.$", line.strip()).groups() for line in sys.stdin if line.strip()]
points = {o for s, p, o in triples if s.endswith(":" + param + ">") and p.endswith("lv2core#scalePoint>")}
for node in points:
    props = {p: o for s, p, o in triples if s == node}
    if props.get("<http://www.w3.org/2000/01/rdf-schema#label>", "").startswith("\"" + label + "\""):
        print(re.match(r"\"([^\"]+)\"", props["<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>"]).group(1))' "$1" "$2"
}
melody_value=$(scale_point mode Melody)
scale_value=$(scale_point pitchMode Scale)
key_value=$(scale_point key D)
major_value=$(scale_point scale Major)
steady_value=$(scale_point tracking Steady)
check "the description's scale points (Melody $melody_value, Scale $scale_value, D $key_value, Major $major_value, Steady $steady_value)" \
    $([ "$melody_value" = "0" ] && [ "$scale_value" = "0" ] && [ "$key_value" = "2" ] && [ "$major_value" = "0" ] && [ "$steady_value" = "1" ]; echo $?)

# Ardour joins the server as the JACK client "ardour".
start_jack

session="$work/session"
# Lua helpers shared by both runs.
cat >"$work/common.lua" <<LUA
function sh (cmd) os.execute (cmd) end
function control (p, name)
  local auto = p:to_automatable ()
  for param in auto:all_automatable_params ():iter () do
    local c = auto:automation_control (param, false)
    if c:name ():sub (-(#name + 1)) == ":" .. name then return c end
  end
  error ("no control " .. name)
end
function wait_stopped (s)
  for i = 1, 100 do
    if s:transport_stopped () then return end
    ARDOUR.LuaAPI.usleep (50000)
  end
end
-- jack_midi_dump on a track's MIDI output, into midi-NAME.txt.
function dump (name, track)
  sh ("jack_midi_dump dump" .. name .. " > $work/midi-" .. name .. ".txt 2>/dev/null & echo \$! > $work/dump-" .. name .. ".pid")
  sh ("for i in \$(seq 50); do jack_lsp | grep -q '^dump" .. name .. ":input' && break; sleep 0.1; done")
  sh ("jack_connect 'ardour:" .. track .. "/midi_out 1' dump" .. name .. ":input")
end
function stop_dump (name) sh ("kill \$(cat $work/dump-" .. name .. ".pid)") end
function has_vst3 (s) return not s:route_by_name ("vst3"):isnil () end
-- Records the melody into a track by playing it into the track's input, capturing the
-- plug-in's MIDI meanwhile.
function record (s, t, name)
  t:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
  s:maybe_enable_record (false)
  dump ("record-" .. name, name)
  s:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  sh ("JACK_PLAY_CONNECT_TO='ardour:" .. name .. "/audio_in %d' timeout 60 jack-play $work/melody.wav >/dev/null 2>&1")
  ARDOUR.LuaAPI.usleep (1000000)
  s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait_stopped (s)
  stop_dump ("record-" .. name)
  s:disable_record (false, false)
  t:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
  print ("regions " .. name .. " " .. t:playlist ():region_list ():size ())
end
-- Plays the session from the start for the melody's length, capturing every track's MIDI.
function capture (s, name)
  s:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (300000)
  dump (name .. "-voice", "voice")
  if has_vst3 (s) then dump (name .. "-vst3", "vst3") end
  if name == "play" then
    -- Live and Steady into one client, so their times share a clock: -a stamps events in
    -- frames since the client started. Live plays an octave up, which tells them apart.
    sh ("jack_midi_dump -a dumppair > $work/midi-play-pair.txt 2>/dev/null & echo \$! > $work/dump-pair.pid")
    sh ("for i in \$(seq 50); do jack_lsp | grep -q '^dumppair:input' && break; sleep 0.1; done")
    sh ("jack_connect 'ardour:live/midi_out 1' dumppair:input; jack_connect 'ardour:steady/midi_out 1' dumppair:input")
  end
  s:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep (($seconds + 2) * 1000000)
  s:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
  wait_stopped (s)
  ARDOUR.LuaAPI.usleep (300000)
  stop_dump (name .. "-voice")
  if has_vst3 (s) then stop_dump (name .. "-vst3") end
  if name == "play" then stop_dump ("pair") end
end
LUA

cat >"$work/create.lua" <<LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("JACK", "ardour", "")
local s = create_session ("$session", "take", 48000)
assert (s, "no session")
-- Ardour's default here is external monitoring: while a track records, its processors get
-- silence. With Ardour monitoring the input, the plug-in hears what is being recorded.
ARDOUR.config ():set_monitoring_model (ARDOUR.MonitorModel.SoftwareMonitoring)
local t = s:new_audio_track (1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local p = ARDOUR.LuaAPI.new_plugin (s, "$uri", ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "the plug-in did not load")
t:add_processor_by_index (p, 0, nil, true)
local plug = p:to_insert ():plugin (0)
local preset = plug:preset_by_label ("taught")
assert (preset, "no taught preset")
assert (plug:load_preset (preset), "the taught preset did not load")
ARDOUR.LuaAPI.usleep (200000)
-- Pick entries by their scale points. Ardour's controls do not follow the values the
-- plug-in announces, so move each away first: a control already at the value sends nothing.
for _, v in ipairs ({ { "mode", $melody_value }, { "pitchMode", $scale_value }, { "key", $key_value }, { "scale", $major_value } }) do
  local c = control (p, v[1])
  c:set_value (v[2] + 1, PBD.GroupControlDisposition.NoGroup)
  ARDOUR.LuaAPI.usleep (100000)
  c:set_value (v[2], PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep (300000)
record (s, t, "voice")

-- The VST3, when Ardour has indexed it: its defaults (Melody, C major) on a second track.
local v = ARDOUR.LuaAPI.new_plugin (s, "MOONWHISPER", ARDOUR.PluginType.VST3, "")
if not v:isnil () then
  local vt = s:new_audio_track (1, 2, nil, 1, "vst3", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  vt:add_processor_by_index (v, 0, nil, true)
  ARDOUR.LuaAPI.usleep (300000)
  record (s, vt, "vst3")
end

-- The take on two more tracks: the plug-in at its defaults but for Tracking, Live (an octave
-- up) and Steady.
local take
for r in t:playlist ():region_list ():iter () do take = r end
for _, name in ipairs ({ "live", "steady" }) do
  local lt = s:new_audio_track (1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  local lp = ARDOUR.LuaAPI.new_plugin (s, "$uri", ARDOUR.PluginType.LV2, "")
  lt:add_processor_by_index (lp, 0, nil, true)
  if name == "steady" then
    local c = control (lp, "tracking")
    c:set_value ($steady_value - 1, PBD.GroupControlDisposition.NoGroup)
    ARDOUR.LuaAPI.usleep (100000)
    c:set_value ($steady_value, PBD.GroupControlDisposition.NoGroup)
  else
    control (lp, "octave"):set_value (1, PBD.GroupControlDisposition.NoGroup)
  end
  local copy = ARDOUR.RegionFactory.clone_region (take, false, false)
  lt:playlist ():add_region (copy, take:position (), 1, false, 0, 0, false)
  print ("regions " .. name .. " " .. lt:playlist ():region_list ():size ())
end
ARDOUR.LuaAPI.usleep (500000)
capture (s, "play")
s:save_state ("", false, false, false, false, false)
close_session ()
print ("closed")
LUA

cat >"$work/reopen.lua" <<LUA
dofile ("$work/common.lua")
AudioEngine:set_backend ("JACK", "ardour", "")
local s = load_session ("$session", "take")
assert (s, "the session did not load")
capture (s, "reopened")
s:save_state ("reopened", false, false, false, false, false)
close_session ()
print ("closed")
LUA

timeout 240 ardour7-lua "$work/create.lua" >"$work/create.log" 2>&1
status=$?
check "Ardour creates, records, plays, saves and closes the session (exit $status)" $status
check "the take is recorded into the LV2's track" $(grep -q "^regions voice 1" "$work/create.log"; echo $?)

note_ons() { # dump file
    python3 -c '
import re, sys
for line in open(sys.argv[1]):
    m = re.search(r":\s+([89][0-9a-f]) ([0-7][0-9a-f]) ([0-7][0-9a-f])\b", line, re.I)
    if m and m.group(1)[0] == "9" and int(m.group(3), 16) > 0:
        print(int(m.group(1)[1], 16) + 1, int(m.group(2), 16))' "$1" 2>/dev/null
}
outside_key() { # notes-file pitch-classes...
    local file="$1"
    shift
    python3 -c '
import sys
allowed = {int(a) for a in sys.argv[2:]}
print(sum(1 for line in open(sys.argv[1]) if (lambda c, n: c != 1 or n % 12 not in allowed)(*map(int, line.split()))))' "$file" "$@"
}
d_major="2 4 6 7 9 11 1"
c_major="0 2 4 5 7 9 11"
# The LV2 (taught state, then D major chosen by scale points): while recording and playing.
for take in record-voice play-voice; do
    note_ons "$work/midi-$take.txt" >"$work/notes-$take.txt"
    count=$(wc -l <"$work/notes-$take.txt")
    outside=$(outside_key "$work/notes-$take.txt" $d_major)
    check "LV2 $take: the melody gives notes ($count)" $([ "$count" -ge 10 ]; echo $?)
    check "LV2 $take: every note on channel 1 in D major, the entries chosen by scale point ($outside outside)" $([ "$outside" -eq 0 ]; echo $?)
done
if [ "$vst3_indexed" = 1 ]; then
    check "the take is recorded into the VST3's track" $(grep -q "^regions vst3 1" "$work/create.log"; echo $?)
    for take in record-vst3 play-vst3; do
        note_ons "$work/midi-$take.txt" >"$work/notes-$take.txt"
        count=$(wc -l <"$work/notes-$take.txt")
        outside=$(outside_key "$work/notes-$take.txt" $c_major)
        check "VST3 $take: the melody gives notes on channel 1 in C major ($count, $outside outside)" \
            $([ "$count" -ge 10 ] && [ "$outside" -eq 0 ]; echo $?)
    done
fi

# Steady against Live in the same playback. The dump's times count from its own start: the
# Live track's notes, matched to the converter's Live notes on the same take (same pitch,
# nearest), give the offset between the two clocks. With Steady's latency compensated, its
# notes then lie where the converter puts them, which is Live's onsets minus Live's own lag
# (the converter removes Steady's latency as a host does): the median within 15 ms and at
# least half of the notes within 15 ms (the rest may be split or joined differently: the
# analysis hops fall elsewhere in the take). Left uncompensated, every one would lie 50 ms late.
# "seconds note" per note-on of the pair's dump, for Live (an octave up) or Steady.
onset_times() { # dump-file live|steady
    python3 -c '
import re, sys
live = sys.argv[2] == "live"
for line in open(sys.argv[1]):
    m = re.match(r"\s*(\d+):\s+(9[0-9a-f]) ([0-7][0-9a-f]) ([0-7][0-9a-f])\b", line, re.I)
    note = int(m.group(3), 16) if m and int(m.group(4), 16) > 0 else -1
    if note >= 0 and (note >= 71) == live:
        print(int(m.group(1)) / 48000.0, note - 12 if live else note)' "$1" "$2" 2>/dev/null
}
# The converter hears the take as Ardour recorded it (the file the three tracks play).
take_file=$(find "$session/interchange" -name '*voice*.wav' 2>/dev/null | head -1)
for tracking in live steady; do
    onset_times "$work/midi-play-pair.txt" "$tracking" >"$work/ardour-$tracking.txt"
    "$converter" "${take_file:-$work/melody.wav}" --tracking "$tracking" --no-midi --notes "$work/converter-$tracking.csv" >/dev/null 2>&1
done
compensation=$(python3 - "$work" <<'PY'
import csv, statistics, sys
work, tolerance = sys.argv[1], 0.015
def ardour(name):
    return [(float(t), int(n)) for t, n in (l.split() for l in open(f"{work}/ardour-{name}.txt"))]
def converter(name):
    return [(float(r["onset"]), int(r["note"])) for r in csv.DictReader(open(f"{work}/converter-{name}.csv"))]
def offsets(played, reference, shift):
    # Each reference note's nearest played note of the same pitch (within 0.2 s).
    found = []
    for t, n in reference:
        near = [p - shift - t for p, m in played if m == n and abs(p - shift - t) < 0.2]
        if near:
            found.append(min(near, key=abs))
    return found
live, steady = ardour("live"), ardour("steady")
live_ref, steady_ref = converter("live"), converter("steady")
if not live or not steady or not live_ref or not steady_ref:
    print(f"0 notes: Ardour Live {len(live)}, Steady {len(steady)}; converter Live {len(live_ref)}, Steady {len(steady_ref)}")
    sys.exit()
shift = live[0][0] - live_ref[0][0]
shift += statistics.median(offsets(live, live_ref, shift) or [0.0])
errors = offsets(steady, steady_ref, shift)
within = sum(1 for e in errors if abs(e) <= tolerance)
median = statistics.median(errors) * 1000 if errors else float("nan")
worst = max((abs(e) for e in errors), default=float("nan")) * 1000
# The analysis hops fall elsewhere in Ardour's take than in the converter's file, so a note
# or two may be split or joined differently; the latency shows in all of them.
ok = len(steady_ref) >= 10 and within >= 0.5 * len(steady_ref) and abs(median) <= tolerance * 1000
print(f"{int(ok)} {within} of {len(steady_ref)} Steady notes within 15 ms, median {median:+.1f} ms, worst {worst:.1f} ms")
PY
)
echo "Steady against Live in Ardour: ${compensation#* }"
check "Steady's notes land where they were sung, its latency compensated (${compensation#* })" \
    $([ "${compensation%% *}" = 1 ]; echo $?)

timeout 180 ardour7-lua "$work/reopen.lua" >"$work/reopen.log" 2>&1
status=$?
check "Ardour reopens, plays, saves and closes the session (exit $status)" $status
formats=voice
[ "$vst3_indexed" = 1 ] && formats="voice vst3"
# The parameters came back when the same take gives the same key and about as many notes
# (the analysis hops need not fall on the same samples in two runs, so a note may split or
# join differently).
for track in $formats; do
    note_ons "$work/midi-reopened-$track.txt" >"$work/notes-reopened-$track.txt"
    before=$(wc -l <"$work/notes-play-$track.txt")
    after=$(wc -l <"$work/notes-reopened-$track.txt")
    scale=$d_major
    [ "$track" = vst3 ] && scale=$c_major
    outside=$(outside_key "$work/notes-reopened-$track.txt" $scale)
    close=$(python3 -c "import sys; b, a = int(sys.argv[1]), int(sys.argv[2]); print(int(a >= 10 and abs(a - b) <= max(3, 0.15 * b)))" "$before" "$after")
    check "$track: the reopened session plays the take in the same key ($after notes, $before before, $outside outside)" \
        $([ "$close" = 1 ] && [ "$outside" -eq 0 ]; echo $?)
done

# The plug-in's saved state, as each snapshot refers to it, must be the same after the reload.
state_of() { # snapshot
    python3 - "$session" "$1" <<'PY'
import re, sys, pathlib
session, snapshot = pathlib.Path(sys.argv[1]), sys.argv[2]
xml = (session / (snapshot + ".ardour")).read_text()
xml = xml[re.search(r'<Route [^>]*name="voice"', xml).start():]
proc = re.search(r'<Processor id="(\d+)"[^>]*type="lv2"', xml)
state_dir = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', xml)
ttl = (session / "plugins" / proc.group(1) / state_dir.group(1) / "state.ttl").read_text()
print(re.search(r'StateString>\s*"([^"]+)"', ttl).group(1))
PY
}
before=$(state_of take 2>/dev/null)
after=$(state_of reopened 2>/dev/null)
check "the saved state is found (${#before} characters)" $([ ${#before} -gt 1000 ]; echo $?)
check "the state saved after reopening is the state saved before" $([ -n "$before" ] && [ "$before" = "$after" ]; echo $?)

if [ "$failures" -ne 0 ]; then
    for log in create reopen jackd; do
        [ -f "$work/$log.log" ] && { echo "--- $log.log" >&2; tail -20 "$work/$log.log" >&2; }
    done
fi
echo "$passes passed, $failures failed"
if [ "$failures" -ne 0 ] && grep -qs 'JACK HALTED' "$work/create.log" "$work/reopen.log"; then
    exit 75
fi
[ "$failures" -eq 0 ]
