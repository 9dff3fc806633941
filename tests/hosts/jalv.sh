#!/usr/bin/env bash
# Runs the built LV2 bundle in hosts nobody here wrote: lv2ls/lv2info find it, and jalv on a
# private JACK server (dummy driver) turns a sung melody and a beatbox take into MIDI that
# jack_midi_dump records. Each run starts its own server under a unique name and stops
# everything it started.
#   jalv.sh BUNDLE URI MAKE_STATE_SEEDS
set -u
bundle="$1"
uri="$2"
make_seeds="$3"
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/tests/hosts/private-jack.sh"
failures=0
passes=0
check() { if [ "$2" -eq 0 ]; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi; }

export LV2_PATH="$work/lv2"
mkdir -p "$LV2_PATH"
cp -r "$bundle" "$LV2_PATH/"

check "lv2ls finds the plug-in by its URI" $(lv2ls | grep -qx "$uri"; echo $?)
lv2info "$uri" >"$work/info.txt" 2>&1
# One atom output port, and the bundle's description says it carries MIDI events.
atom_outputs=$(python3 - "$work/info.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
ports = re.split(r"\n\tPort \d+:", text)[1:]
print(sum(1 for p in ports if "OutputPort" in p and "AtomPort" in p))
PY
)
midi_outputs=$(python3 - "$LV2_PATH/$(basename "$bundle")/dsp.ttl" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
ports = text.split("] , [")
print(sum(1 for p in ports if "lv2:OutputPort" in p and "atom:AtomPort" in p and "midi:MidiEvent" in p))
PY
)
[ "$atom_outputs" = "1" ] || midi_outputs=0
check "one MIDI output port (found $midi_outputs)" $([ "$midi_outputs" = "1" ]; echo $?)

# Inputs: the demo melody (fluidsynth, Voice Oohs) and a beatbox take with a taught state.
python3 "$root/scripts/demo-melody.py" "$work/melody.mid" >/dev/null
fluidsynth -ni -q -R 0 -C 0 -g 1.0 -r 48000 -F "$work/melody.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$work/melody.mid" >/dev/null 2>&1
"$make_seeds" "$work/states" >/dev/null
python3 - "$work/beatbox.wav" <<'PY'
import math, random, struct, sys, wave
rate = 48000
random.seed(3)
frames = []
for hit in range(12):
    for i in range(int(0.25 * rate)):
        t = i / rate
        env = math.exp(-t * 30)
        if hit % 2 == 0:
            v = 0.7 * env * math.sin(2 * math.pi * (45 + 70 * math.exp(-t * 30)) * t)
        else:
            v = 0.4 * env * (random.random() * 2 - 1)
        frames.append(max(-1.0, min(1.0, v)))
frames += [0.0] * rate
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
    w.writeframes(b"".join(struct.pack("<h", int(v * 32000)) for v in frames))
PY
# A saved state block as an LV2 state directory for jalv -l.
state_dir_for() { # name state-file
    local dir="$work/$1-state"
    mkdir -p "$dir"
    local encoded
    encoded=$(python3 "$root/tests/hosts/lv2-state-string.py" "$2")
    cat >"$dir/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <state.ttl> .
TTL
    cat >"$dir/state.ttl" <<TTL
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
<> a pset:Preset ; lv2:appliesTo <$uri> ;
    state:state [ <$uri:StateString> "$encoded" ] .
TTL
    echo "$dir"
}
state_dir=$(state_dir_for taught "$work/states/taught.state")
steady_dir=$(state_dir_for steady "$work/states/steady.state")

start_jack 512

# Runs jalv on one input file and prints the MIDI it wrote.
run_take() { # name wav [jalv options...]
    local name="$1" wav="$2"
    shift 2
    # jalv reads commands from its standard input: give it a pipe that stays open.
    mkfifo "$work/stdin-$name"
    jalv -n "plug$name" "$@" "$uri" <"$work/stdin-$name" >"$work/jalv-$name.log" 2>&1 &
    local jalv_pid=$!
    pids+=($jalv_pid)
    exec 3>"$work/stdin-$name"
    for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q "^plug$name:out" && break; sleep 0.1; done
    jack_midi_dump "dump$name" >"$work/midi-$name.txt" 2>/dev/null &
    local dump_pid=$!
    pids+=($dump_pid)
    for _ in $(seq 1 100); do jack_lsp 2>/dev/null | grep -q "^dump$name:input" && break; sleep 0.1; done
    jack_connect "plug$name:out" "dump$name:input"
    JACK_PLAY_CONNECT_TO="plug$name:audio_in_%d" timeout 60 jack-play "$wav" >/dev/null 2>&1
    sleep 1
    kill "$dump_pid" "$jalv_pid" 2>/dev/null
    exec 3>&-
    wait "$dump_pid" "$jalv_pid" 2>/dev/null
    cat "$work/midi-$name.txt"
}

# Note-ons as "channel note" pairs from jack_midi_dump lines ("... 90 3c 64").
note_ons() {
    python3 -c '
import re, sys
for line in sys.stdin:
    m = re.search(r":\s+([89][0-9a-f]) ([0-7][0-9a-f]) ([0-7][0-9a-f])\b", line, re.I)
    if m and m.group(1)[0] == "9" and int(m.group(3), 16) > 0:
        print(int(m.group(1)[1], 16) + 1, int(m.group(2), 16))'
}

run_take melody "$work/melody.wav" | note_ons >"$work/melody-notes.txt"
count=$(wc -l <"$work/melody-notes.txt")
outside=$(awk '$1 != 1 || ($2 % 12 != 0 && $2 % 12 != 2 && $2 % 12 != 4 && $2 % 12 != 5 && $2 % 12 != 7 && $2 % 12 != 9 && $2 % 12 != 11)' "$work/melody-notes.txt" | wc -l)
has_all=$(awk '{print $2}' "$work/melody-notes.txt" | sort -u | tr '\n' ' ')
check "the sung melody gives notes ($count)" $([ "$count" -ge 10 ]; echo $?)
check "every melody note is on channel 1 in C major ($outside outside)" $([ "$outside" -eq 0 ]; echo $?)
missing=0
for n in 60 62 64 65 67 69; do echo "$has_all" | grep -qw "$n" || missing=1; done
check "the melody's pitches 60 62 64 65 67 69 are heard ($has_all)" $missing

# Steady tracking (a state that chose it): the same melody, fewer notes, still in C major.
run_take steady "$work/melody.wav" -l "$steady_dir" | note_ons >"$work/steady-notes.txt"
steady=$(wc -l <"$work/steady-notes.txt")
steady_outside=$(awk '$1 != 1 || ($2 % 12 != 0 && $2 % 12 != 2 && $2 % 12 != 4 && $2 % 12 != 5 && $2 % 12 != 7 && $2 % 12 != 9 && $2 % 12 != 11)' "$work/steady-notes.txt" | wc -l)
check "Steady tracking gives the melody's notes ($steady, Live $count)" $([ "$steady" -ge 10 ] && [ "$steady" -le "$count" ]; echo $?)
check "every Steady note is on channel 1 in C major ($steady_outside outside)" $([ "$steady_outside" -eq 0 ]; echo $?)

run_take drums "$work/beatbox.wav" -l "$state_dir" | note_ons >"$work/drum-notes.txt"
drums=$(awk '$1 == 10' "$work/drum-notes.txt" | wc -l)
kinds=$(awk '$1 == 10 {print $2}' "$work/drum-notes.txt" | sort -u | tr '\n' ' ')
check "the beatbox take gives drum notes on channel 10 ($drums: $kinds)" $([ "$drums" -ge 8 ]; echo $?)
check "two different pads are heard ($kinds)" $([ "$(echo $kinds | wc -w)" -ge 2 ]; echo $?)

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
