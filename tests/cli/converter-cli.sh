#!/usr/bin/env bash
# Runs the built moonwhisper-convert the way a user does and checks exit codes, the one
# error line on stderr, and that a failed run leaves no file behind.
set -u
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() { # description, condition result; a failure shows the last run's stderr
    [ "$2" -eq 0 ] || { echo "--- stderr was:" >&2; cat "$work/err" >&2; }
    if [ "$2" -eq 0 ]; then passes=$((passes + 1)); else echo "FAIL: $1" >&2; failures=$((failures + 1)); fi
}

run() { # runs the converter, capturing stdout, stderr and the exit code
    "$exe" "$@" >"$work/out" 2>"$work/err"
    code=$?
}

one_error_line() {
    [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^moonwhisper-convert: error: ' "$work/err"
}

python3 - "$work/a4.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * i / 44100)))
                           for i in range(22050)) + b"\0\0" * 22050)
PY

run --help
check "--help exits 0 and prints the usage" $([ $code -eq 0 ] && grep -q '^usage: moonwhisper-convert' "$work/out"; echo $?)

run
check "no arguments: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line; echo $?)

run "$work/a4.wav" --frobnicate
check "unknown option: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line && grep -q "unknown option '--frobnicate'" "$work/err"; echo $?)

run "$work/a4.wav" --scale Lydian -o "$work/x.mid"
check "bad choice: exit 2, no file" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/x.mid" ]; echo $?)

run "$work/missing.wav" -o "$work/y.mid"
check "missing input: exit 1, no file" $([ $code -eq 1 ] && one_error_line && [ ! -e "$work/y.mid" ]; echo $?)

printf 'RIFF....WAVEjunk' >"$work/broken.wav"
run "$work/broken.wav"
check "unreadable input: exit 1, no file" $([ $code -eq 1 ] && one_error_line && [ ! -e "$work/broken.mid" ]; echo $?)

run "$work/a4.wav" -o "$work/no/such/dir/z.mid"
check "unwritable output: exit 1" $([ $code -eq 1 ] && one_error_line; echo $?)

run "$work/a4.wav" --no-midi --notes "$work/a4.csv"
check "--no-midi writes the note list and no MIDI file" $([ $code -eq 0 ] && [ ! -e "$work/a4.mid" ] \
    && [ "$(head -n 1 "$work/a4.csv")" = "onset,offset,note,velocity,sung" ] && grep -q ',69,' "$work/a4.csv"; echo $?)
rm -f "$work/a4.csv"

run "$work/a4.wav" --notes "$work/no/such/dir/a4.json"
check "unwritable note list: exit 1, no MIDI file either" $([ $code -eq 1 ] && one_error_line && [ ! -e "$work/a4.mid" ]; echo $?)

run "$work/a4.wav" --notes "$work/a4.txt"
check "note list of unknown format: exit 2" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/a4.txt" ]; echo $?)

run "$work/a4.wav" --plot "$work/a4.gif"
check "picture of unknown format: exit 2, one line, nothing written" $([ $code -eq 2 ] && one_error_line \
    && grep -q "needs a file name ending in .png, .jpg, .jpeg or .svg" "$work/err" && [ ! -e "$work/a4.gif" ] && [ ! -e "$work/a4.mid" ]; echo $?)

run "$work/a4.wav" --plot "$work/a4.svg"
check "an SVG picture" $([ $code -eq 0 ] && python3 -c 'import sys, xml.etree.ElementTree as e; r = e.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' "$work/a4.svg"; echo $?)
rm -f "$work/a4.svg" "$work/a4.mid"

for bad in "--tempo 0" "--tempo fast" "--quantize 1/5" "--quantize 1/8 --quantize-strength 150" "--quantize-strength 50"; do
    # shellcheck disable=SC2086
    run "$work/a4.wav" -o "$work/q.mid" $bad
    check "bad value ($bad): exit 2, one line, no file" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/q.mid" ]; echo $?)
done

run "$work/a4.wav" -o "$work/q.mid" --tempo 90 --quantize 1/8t --quantize-strength 50
check "tempo and quantize accepted" $([ $code -eq 0 ] && [ -s "$work/q.mid" ]; echo $?)
rm -f "$work/q.mid"

python3 - "$work/quiet.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(250 * math.sin(2 * math.pi * 440 * i / 44100)))
                           for i in range(22050)) + b"\0\0" * 22050)
PY
run "$work/quiet.wav" -o "$work/quiet.mid"
check "a quiet file: exit 0, says why nothing was heard and what to try" $([ $code -eq 0 ] \
    && grep -q '^moonwhisper-convert: warning: no notes heard: the input peaks at -42.4 dBFS.*below the gate.*try --normalize' "$work/err"; echo $?)
run "$work/quiet.wav" -o "$work/quiet.mid" --normalize --print
check "--normalize hears the quiet file" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" && ! grep -q warning "$work/err"; echo $?)
run "$work/quiet.wav" -o "$work/quiet.mid" --gate -50dB --print
check "--gate in dB hears the quiet file" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out"; echo $?)
rm -f "$work/quiet.wav" "$work/quiet.mid"

run "$work/a4.wav" --print --key A --scale "natural minor"
check "conversion succeeds and prints A4" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" && [ -s "$work/a4.mid" ]; echo $?)
check "the MIDI file starts with MThd" $(head -c 4 "$work/a4.mid" | grep -q MThd; echo $?)
check "one note is 'wrote 1 note'" $(grep -q "^wrote 1 note to $work/a4.mid\$" "$work/err"; echo $?)

run "$work/a4.wav" --print --key=Db --pitchmode=Chromatic
check "--option=value, a lower-case spelling and a flat key" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out"; echo $?)
run "$work/a4.wav" --pitch-mode Free
check "another spelling is refused with the documented one" $([ $code -eq 2 ] && one_error_line \
    && grep -q "did you mean --pitchMode?" "$work/err"; echo $?)
head -c 30000 "$work/a4.wav" >"$work/cut.wav"
run "$work/cut.wav" -o "$work/cut.mid"
check "a truncated WAV converts with a warning" $([ $code -eq 0 ] && grep -q "^moonwhisper-convert: warning: '.*cut.wav' is cut short" "$work/err"; echo $?)
rm -f "$work/cut.wav" "$work/cut.mid"
# A file without audio is refused; one a writer streamed (its sizes left at 0) is read to its
# end; samples that are not numbers, or far beyond full scale, are named in one line each.
python3 - "$work" <<'PY'
import math, struct, sys
def wav(name, data, fmt=1, bits=16, riff=None, size=None):
    fmtc = struct.pack("<HHIIHH", fmt, 1, 44100, 44100 * bits // 8, bits // 8, bits)
    body = b"WAVEfmt " + struct.pack("<I", 16) + fmtc + b"data" + struct.pack("<I", len(data) if size is None else size) + data
    open(sys.argv[1] + "/" + name, "wb").write(b"RIFF" + struct.pack("<I", len(body) if riff is None else riff) + body)
sine = [math.sin(2 * math.pi * 440 * i / 44100) for i in range(22050)]
wav("header.wav", b"")
wav("nan.wav", struct.pack("<f", float("nan")) * 22050, fmt=3, bits=32)
wav("streamed.wav", b"".join(struct.pack("<h", int(16000 * x)) for x in sine), riff=0, size=0)
wav("burst.wav", b"".join(struct.pack("<f", float("inf") if 11025 <= i < 11100 else 0.5 * x) for i, x in enumerate(sine)), fmt=3, bits=32)
wav("huge.wav", b"".join(struct.pack("<f", 1e30 * x) for x in sine), fmt=3, bits=32)
wav("quieter.wav", b"".join(struct.pack("<h", int(20 * x)) for x in sine))
PY
for empty in header nan; do
    run "$work/$empty.wav" -o "$work/$empty.mid"
    check "$empty.wav holds no audio: exit 1, one line naming it, no file" $([ $code -eq 1 ] && one_error_line \
        && grep -q "cannot read '$work/$empty.wav': it holds no audio" "$work/err" && [ ! -e "$work/$empty.mid" ]; echo $?)
done
"$exe" - -o "$work/streamed.mid" --print <"$work/streamed.wav" >"$work/out" 2>"$work/err"
code=$?
check "a streamed WAV with its sizes left at 0 is read to its end, with a warning" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" \
    && grep -q "^moonwhisper-convert: warning: standard input has no length in its header (its data size is 0, as a writer that streams leaves it): the 0.50 s" "$work/err"; echo $?)
run "$work/burst.wav" -o "$work/burst.mid" --print
check "samples that are not numbers: one warning saying how many and where" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" \
    && grep -q "^moonwhisper-convert: warning: '$work/burst.wav' holds 75 samples that are not numbers (NaN or infinite), at 0.25 s: they are heard as silence\$" "$work/err"; echo $?)
run "$work/huge.wav" -o "$work/huge.mid"
check "samples far beyond full scale are called that, with --normalize to read them" $([ $code -eq 0 ] \
    && grep -q "^moonwhisper-convert: warning: '$work/huge.wav' holds samples beyond full scale (its peak is +600.0 dBFS).*--normalize reads them" "$work/err" \
    && ! grep -q -E 'RMS|clipped|headroom' "$work/err"; echo $?)
run "$work/huge.wav" -o "$work/huge.mid" --normalize --print
check "--normalize reads them" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" && ! grep -q warning "$work/err"; echo $?)
run "$work/quieter.wav" -o "$work/quieter.mid" --gate -60dB
check "advice for a quiet file leaves out the gate already given" $([ $code -eq 0 ] \
    && grep -q '^moonwhisper-convert: warning: no notes heard: .*below the gate 0.0010 (-60.0 dB); try --normalize$' "$work/err"; echo $?)
rm -f "$work"/header.* "$work"/nan.* "$work"/streamed.* "$work"/burst.* "$work"/huge.* "$work"/quieter.*
# A file is read by what it holds, whatever its name; - reads standard input, through a copy
# in $TMPDIR that is gone afterwards.
cp "$work/a4.wav" "$work/a4-named.flac"
run "$work/a4-named.flac" -o "$work/named.mid" --print
check "a WAV named .flac is read as WAV" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out"; echo $?)
mkdir -p "$work/tmp"
cat "$work/a4.wav" | TMPDIR="$work/tmp" "$exe" - -o "$work/piped.mid" --print >"$work/out" 2>"$work/err"
code=$?
check "- reads a pipe" $([ $code -eq 0 ] && grep -q 'A4 (69)' "$work/out" && [ -s "$work/piped.mid" ] && [ -z "$(ls "$work/tmp")" ]; echo $?)
cat "$work/a4.wav" | TMPDIR="$work/tmp" "$exe" - -o - 2>"$work/err" | cat >"$work/piped-both.mid"
code=${PIPESTATUS[1]}
check "- -o - reads a pipe and writes the MIDI file to one" $([ $code -eq 0 ] \
    && [ "$(head -c 4 "$work/piped-both.mid")" = MThd ] && cmp -s "$work/piped-both.mid" "$work/piped.mid"; echo $?)
rm -f "$work/piped-both.mid"
cat "$work/a4.wav" | TMPDIR="$work/tmp" "$exe" - --print-key >"$work/out" 2>"$work/err"
code=$?
check "- with --print-key hears the pipe twice" $([ $code -eq 0 ] && grep -q '^key: A ' "$work/err" && [ -z "$(ls "$work/tmp")" ]; echo $?)
"$exe" - <"$work/a4.wav" >"$work/out" 2>"$work/err"
code=$?
check "- without -o: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line; echo $?)
run "$work/a4.wav" - </dev/null
check "- among several inputs without -o FOLDER: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line; echo $?)
rm -rf "$work/a4-named.flac" "$work/named.mid" "$work/piped.mid" "$work/tmp"
# An interrupted conversion removes its temporary files and says it was interrupted.
python3 - "$work/long.wav" <<'PY'
import math, struct, sys, wave
second = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 220 * i / 11025))) for i in range(11025))
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(11025)
    w.writeframes(second * 1800)
PY
for signal in INT TERM; do
    "$exe" "$work/long.wav" --tracking live --audio-out "$work/long-heard.wav" >"$work/out" 2>"$work/err" &
    pid=$!
    for _ in $(seq 200); do
        ls "$work" | grep -q '_temp' && break
        sleep 0.05
    done
    started=$(ls "$work" | grep -c '_temp')
    kill -"$signal" "$pid"
    wait "$pid"
    code=$?
    check "SIG$signal during a conversion: status 128+signal, no temporary or output file" $([ "$started" -eq 1 ] \
        && [ $code -eq $((128 + $(kill -l "$signal"))) ] && [ "$(ls "$work" | grep -c -E '_temp|long-heard|long\.mid')" -eq 0 ]; echo $?)
done
rm -f "$work/long.wav"

cp "$work/a4.wav" "$work/key.wav"
run "$work/key.wav" --print-key
check "--print-key prints the key on stdout, the details on stderr, and writes nothing" $([ $code -eq 0 ] \
    && grep -q -E '^key: A [A-Za-z ]+ \(confidence [01]\.[0-9][0-9], [0-9]+% of the notes in the scale\)$' "$work/err" \
    && [ ! -e "$work/key.mid" ] && [ "$(wc -l <"$work/out")" -eq 1 ] && grep -q -E '^A [A-Za-z ]+$' "$work/out"; echo $?)
run "$work/a4.wav" --print-key -o "$work/x.mid"
check "--print-key with -o: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line; echo $?)
run "$work/a4.wav" --key auto -o "$work/auto.mid"
check "--key auto prints the key and writes the file" $([ $code -eq 0 ] && grep -q '^key: A ' "$work/err" && [ -s "$work/auto.mid" ]; echo $?)
rm -f "$work/auto.mid" "$work/key.wav"
# Tunes of sine notes, 0.3 s each: one in D minor (its F must stay F), one in E-flat major,
# one over eleven pitch classes (no scale holds it).
python3 - "$work" <<'PY'
import math, struct, sys, wave
def tune(name, notes):
    n = 13230
    with wave.open(sys.argv[1] + "/" + name, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
        for note in notes:
            f = 440.0 * 2 ** ((note - 69) / 12)
            w.writeframes(b"".join(struct.pack("<h", int(12000 * min(1.0, i / 441, (n - i) / 441) * math.sin(2 * math.pi * f * i / 44100)))
                                   for i in range(n)))
tune("d-minor.wav", [62, 64, 65, 67, 69, 65, 64, 62, 69, 70, 69, 65, 64, 62, 57, 62])
tune("e-flat.wav", [63, 67, 70, 68, 67, 65, 63, 62, 63, 65, 67, 63, 58, 62, 63])
tune("chromatic.wav", [60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 66, 63, 60])
PY
key=$("$exe" "$work/d-minor.wav" --print-key 2>"$work/err")
check "key=\$(... --print-key) holds the key alone" $([ "$key" = "D Natural Minor" ]; echo $?)
for auto in "--key auto" "--scale auto" "--key auto --scale auto"; do
    # shellcheck disable=SC2086
    run "$work/d-minor.wav" $auto --print -o "$work/auto.mid"
    check "$auto converts in the key --print-key names, its F as F" $([ $code -eq 0 ] && grep -q '^key: D Natural Minor (' "$work/err" \
        && grep -q 'F4 (65)' "$work/out" && ! grep -q 'F#4' "$work/out"; echo $?)
done
run "$work/e-flat.wav" --print-key
check "E-flat major is named Eb Major" $([ "$(cat "$work/out")" = "Eb Major" ] && grep -q '^key: Eb Major (' "$work/err"; echo $?)
run "$work/chromatic.wav" --key auto --scale auto --print -o "$work/auto.mid"
check "a tune outside every scale stays Chromatic, and says so" $([ $code -eq 0 ] && grep -q '^key: none fits' "$work/err" \
    && grep -q 'C#4 (61)' "$work/out" && grep -q 'F#4 (66)' "$work/out"; echo $?)
run "$work/chromatic.wav" --print-key
check "--print-key says Chromatic for it" $([ "$(cat "$work/out")" = "Chromatic" ]; echo $?)
run "$work/d-minor.wav" --print --key D --scale minor -o "$work/auto.mid"
check "--scale minor is Natural Minor" $([ $code -eq 0 ] && grep -q 'F4 (65)' "$work/out" && ! grep -q 'F#4' "$work/out"; echo $?)
rm -f "$work/auto.mid" "$work/d-minor.wav" "$work/e-flat.wav" "$work/chromatic.wav"
mkdir "$work/batch" "$work/midi"
cp "$work/a4.wav" "$work/batch/one.wav"
cp "$work/a4.wav" "$work/batch/two.wav"
printf 'not audio' >"$work/batch/bad.wav"
run "$work/batch/one.wav" "$work/batch/bad.wav" "$work/batch/two.wav" --jobs 2
check "a batch with a bad file: exit 1, the others written, a summary" $([ $code -eq 1 ] && [ -s "$work/batch/one.mid" ] && [ -s "$work/batch/two.mid" ] && [ ! -e "$work/batch/bad.mid" ] && [ "$(grep -c '^moonwhisper-convert: error: ' "$work/err")" -eq 1 ] && grep -q "bad.wav" "$work/err" && [ "$(tail -n 1 "$work/err")" = "3 files, 2 notes, 1 failure" ] && ! grep -q $'\r' "$work/err"; echo $?)
run "$work/batch/one.wav" "$work/batch/two.wav" -o "$work/midi"
check "a batch into -o DIR" $([ $code -eq 0 ] && [ -s "$work/midi/one.mid" ] && [ -s "$work/midi/two.mid" ] && [ "$(tail -n 1 "$work/err")" = "2 files, 2 notes, 0 failures" ]; echo $?)
run "$work/batch/one.wav" "$work/batch/two.wav" -o "$work/midi/x.mid"
check "a batch with -o FILE: exit 2 with one error line" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/midi/x.mid" ]; echo $?)
if command -v script >/dev/null; then
    script -qec "'$exe' '$work/batch/one.wav' '$work/batch/two.wav' -o '$work/midi'" /dev/null >"$work/out" 2>&1
    check "a batch on a terminal shows one progress line for the batch" $(grep -q 'converting 2 files: ' "$work/out" && ! grep -q 'converting one.wav' "$work/out"; echo $?)
fi
rm -rf "$work/batch" "$work/midi"
# Outputs are written whole without harming what stands at their paths.
run "$work/a4.wav" -o /dev/null
check "-o /dev/null: exit 0, /dev/null stays a device" $([ $code -eq 0 ] && [ -c /dev/null ] \
    && grep -q '^wrote 1 note to /dev/null$' "$work/err"; echo $?)
run "$work/a4.wav" --no-midi --audio-out /dev/null
check "--audio-out /dev/null: exit 0, /dev/null stays a device" $([ $code -eq 0 ] && [ -c /dev/null ] \
    && grep -q '^wrote the audio to /dev/null$' "$work/err"; echo $?)
run "$work/a4.wav" -o /dev/null --audio-out /dev/null --save-state /dev/null
check "every output to /dev/null at once: exit 0, /dev/null stays a device" $([ $code -eq 0 ] && [ -c /dev/null ] \
    && grep -q '^saved the state to /dev/null$' "$work/err"; echo $?)
run "$work/a4.wav" -o "$work/same.mid" --plot "$work/same.png" --save-state "$work/same.png"
check "two outputs naming one regular file: exit 2, nothing written" $([ $code -eq 2 ] && one_error_line \
    && [ ! -e "$work/same.mid" ] && [ ! -e "$work/same.png" ]; echo $?)
if [ -c /dev/full ]; then
    run "$work/a4.wav" -o /dev/full
    check "-o /dev/full: exit 1, one line naming it and the reason, still a device" $([ $code -eq 1 ] && one_error_line \
        && grep -q "cannot write '/dev/full': no space left on device" "$work/err" && [ -c /dev/full ]; echo $?)
fi
mkdir "$work/real"
for kind in mid csv wav png state; do
    echo old >"$work/real/t.$kind" && chmod 600 "$work/real/t.$kind" && ln -s "real/t.$kind" "$work/link.$kind"
done
run "$work/a4.wav" -o "$work/link.mid" --notes "$work/link.csv" --audio-out "$work/link.wav" --plot "$work/link.png" \
    --save-state "$work/link.state"
kept=0
for kind in mid csv wav png state; do
    [ -L "$work/link.$kind" ] && [ "$(head -c 3 "$work/real/t.$kind")" != old ] && [ "$(stat -c %a "$work/real/t.$kind")" = 600 ] || kept=1
done
check "every output through a link to a mode-600 file: the link stays, the file is replaced and keeps its mode" $([ $code -eq 0 ] \
    && [ $kept -eq 0 ] && [ "$(ls "$work/real" | wc -l)" -eq 5 ]; echo $?)
check "every output written is named on stderr" $(grep -q "^wrote 1 note to $work/link.mid\$" "$work/err" \
    && grep -q "^wrote 1 note to $work/link.csv\$" "$work/err" && grep -q "^wrote the audio to $work/link.wav\$" "$work/err" \
    && grep -q "^wrote the plot to $work/link.png\$" "$work/err" && grep -q "^saved the state to $work/link.state\$" "$work/err"; echo $?)
rm -rf "$work/real" "$work"/link.*
mkfifo "$work/fifo.mid"
timeout 60 cat "$work/fifo.mid" >"$work/from-fifo" &   # a converter that replaced the FIFO would leave it waiting
run "$work/a4.wav" -o "$work/fifo.mid"
wait
run "$work/a4.wav" -o "$work/ref.mid"
check "-o FIFO: its reader gets the MIDI file and the FIFO stays" $([ $code -eq 0 ] && [ -p "$work/fifo.mid" ] \
    && cmp -s "$work/from-fifo" "$work/ref.mid"; echo $?)
cp "$work/a4.wav" "$work/a4-copy.wav"
"$exe" "$work/a4.wav" -o - --print 2>"$work/err" | cat >"$work/piped.mid"
code=${PIPESTATUS[0]}
check "-o - writes the MIDI file to a pipe; the list and the messages go to stderr" $([ $code -eq 0 ] \
    && [ "$(head -c 4 "$work/piped.mid")" = MThd ] && cmp -s "$work/piped.mid" "$work/ref.mid" && grep -q 'A4 (69)' "$work/err" \
    && grep -q '^wrote 1 note to standard output$' "$work/err"; echo $?)
"$exe" "$work/a4.wav" -o - 2>"$work/err" >&-
code=$?
check "-o - with standard output closed: exit 1, one line, nothing written over the input" $([ $code -eq 1 ] && one_error_line \
    && grep -q 'cannot write to standard output: it is closed' "$work/err" && cmp -s "$work/a4.wav" "$work/a4-copy.wav"; echo $?)
rm -f "$work/fifo.mid" "$work/from-fifo" "$work/ref.mid" "$work/piped.mid" "$work/a4-copy.wav"
if command -v script >/dev/null; then
    script -qec "'$exe' '$work/a4.wav' -o -" /dev/null >"$work/out" 2>&1
    check "-o - on a terminal is refused" $(grep -q 'cannot write to standard output: it is a terminal' "$work/out"; echo $?)
fi
run "$work/a4.wav" -o "$work/a4-out.wav"
check "-o NAME.wav is refused: -o writes MIDI" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/a4-out.wav" ]; echo $?)
run "$work/a4.wav" --audio-out "$work/a4.mp3"
check "--audio-out of an unknown format is refused" $([ $code -eq 2 ] && one_error_line && [ ! -e "$work/a4.mp3" ]; echo $?)
run "$work/a4.wav" --no-midi --audio-out "$work/heard.flac"
check "--audio-out NAME.flac writes FLAC" $([ $code -eq 0 ] && [ "$(head -c 4 "$work/heard.flac")" = fLaC ]; echo $?)
rm -f "$work/heard.flac"
run "$work/a4.wav" -o "$work/new/folder/"
check "-o FOLDER/ creates the folder and writes NAME.mid into it" $([ $code -eq 0 ] && [ -s "$work/new/folder/a4.mid" ]; echo $?)
run "$work/a4.wav" -o "$work/new"
check "-o an existing folder writes NAME.mid into it" $([ $code -eq 0 ] && [ -s "$work/new/a4.mid" ]; echo $?)
rm -rf "$work/new"

# No output is a file the run reads, however its path is spelt: through a symbolic link, a
# link to a link, a link to a link not yet there, or a hard link; the input is untouched.
mkdir "$work/links"
cp "$work/a4.wav" "$work/links/take.wav"
cp "$work/a4.wav" "$work/links/x"
ln -s take.wav "$work/links/t.mid"
ln -s x "$work/links/in.wav"
ln -s take.wav "$work/links/zlink.wav"
ln "$work/links/take.wav" "$work/links/hard.csv"
ln -s t.mid "$work/links/tt.mid"
for outputs in "-o t.mid" "-o tt.mid" "--no-midi --audio-out zlink.wav" "--no-midi --notes hard.csv" \
    "--no-midi --save-state t.mid" "--no-midi --teach kick=take.wav --save-state zlink.wav"; do
    # shellcheck disable=SC2086
    (cd "$work/links" && "$exe" take.wav $outputs >"$work/out" 2>"$work/err")
    code=$?
    check "an output that is the input through a link ($outputs): exit 2, one line, the input untouched" $([ $code -eq 2 ] \
        && one_error_line && grep -q "would overwrite the" "$work/err" && cmp -s "$work/links/take.wav" "$work/a4.wav"; echo $?)
done
run "$work/links/in.wav" -o "$work/links/x"
check "an input that is a link to the output: exit 2, the file untouched" $([ $code -eq 2 ] && one_error_line \
    && grep -q "is the same file" "$work/err" && cmp -s "$work/links/x" "$work/a4.wav"; echo $?)
run --teach kick="$work/links/take.wav" --save-state "$work/links/zlink.wav"
check "--save-state over a teaching file through a link: exit 2, untouched" $([ $code -eq 2 ] && one_error_line \
    && grep -q "would overwrite the teaching file" "$work/err" && cmp -s "$work/links/take.wav" "$work/a4.wav"; echo $?)
ln -s nowhere/t.mid "$work/links/dangling.mid"
run "$work/a4.wav" -o "$work/links/dangling.mid"
check "a link into a missing folder: the error names that folder, not the link's" $([ $code -eq 1 ] && one_error_line \
    && grep -q "it links to '$work/links/nowhere/t.mid', and there is no folder '$work/links/nowhere'" "$work/err"; echo $?)
rm -rf "$work/links"

# The made-up name (INPUT.mid, or NAME.mid in -o FOLDER) replaces only a MIDI file MOONWHISPER
# wrote: a file of another program's is left alone unless --force; a file you name is written.
mkdir -p "$work/own/out"
cp "$work/a4.wav" "$work/own/song.wav"
cp "$work/a4.wav" "$work/own/other.wav"
python3 - "$work/own/song.mid" "$work/own/out/other.mid" <<'EOF'
import struct, sys
track = b"\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x45\x64\x83\x60\x80\x45\x00\x00\xff\x2f\x00"
for path in sys.argv[1:]:
    open(path, "wb").write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
EOF
cp "$work/own/song.mid" "$work/own/foreign.mid"
run "$work/own/song.wav"
check "INPUT.mid where another program's MIDI file stands: exit 1, one line naming --force, the file kept" $([ $code -eq 1 ] \
    && one_error_line && grep -q "already exists and is not a MIDI file MOONWHISPER wrote: give --force" "$work/err" \
    && cmp -s "$work/own/song.mid" "$work/own/foreign.mid"; echo $?)
run "$work/own/song.wav" "$work/own/other.wav" -o "$work/own/out"
check "a batch into -o FOLDER: that file refused, the other written" $([ $code -eq 1 ] \
    && cmp -s "$work/own/out/other.mid" "$work/own/foreign.mid" && [ -s "$work/own/out/song.mid" ] \
    && [ "$(tail -n 1 "$work/err")" = "2 files, 1 note, 1 failure" ]; echo $?)
run "$work/own/song.wav" --force
check "--force replaces it" $([ $code -eq 0 ] && ! cmp -s "$work/own/song.mid" "$work/own/foreign.mid"; echo $?)
cp "$work/own/song.mid" "$work/own/first.mid"
run "$work/own/song.wav" --tempo 90
check "converting again replaces the converter's own file" $([ $code -eq 0 ] && ! cmp -s "$work/own/song.mid" "$work/own/first.mid"; echo $?)
run "$work/own/other.wav" -o "$work/own/foreign.mid"
check "a file named with -o is written where told" $([ $code -eq 0 ] && ! cmp -s "$work/own/foreign.mid" "$work/own/out/other.mid" \
    && [ "$(head -c 4 "$work/own/foreign.mid")" = MThd ]; echo $?)
rm -rf "$work/own"

# What the command line asks for, said plainly.
mkdir "$work/folder"
run "$work/a4.wav" --state "$work/folder"
check "--state FOLDER says it is a folder" $([ $code -eq 1 ] && one_error_line && grep -q "it is a folder, not a saved state" "$work/err"; echo $?)
rmdir "$work/folder"
run "$work/a4.wav" --no-midi
check "--no-midi with nothing else to write: exit 2, says nothing was asked for" $([ $code -eq 2 ] && one_error_line \
    && grep -q "asks for nothing" "$work/err"; echo $?)
cp "$work/a4.wav" "$work/-dash.wav"
(cd "$work" && "$exe" -dash.wav >"$work/out" 2>"$work/err")
code=$?
check "a file whose name starts with '-': the error says to put it after --" $([ $code -eq 2 ] && one_error_line \
    && grep -q -- "goes after --: -- -dash.wav" "$work/err"; echo $?)
(cd "$work" && "$exe" -o dash.mid -- -dash.wav >"$work/out" 2>"$work/err")
code=$?
check "-- -dash.wav converts it" $([ $code -eq 0 ] && [ -s "$work/dash.mid" ]; echo $?)
rm -f "$work/-dash.wav" "$work/dash.mid"
run "$work/a4.wav" --no-midi --notes - --print
check "--notes - writes the CSV list to standard output, --print to stderr" $([ $code -eq 0 ] \
    && [ "$(head -n 1 "$work/out")" = "onset,offset,note,velocity,sung" ] && grep -q ',69,' "$work/out" \
    && grep -q 'A4 (69)' "$work/err" && grep -q '^wrote 1 note to standard output$' "$work/err"; echo $?)
python3 - "$work/low.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)
    w.writeframes(b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 440 * i / 8000))) for i in range(8000)))
EOF
for tracking in offline live steady; do
    run "$work/low.wav" -o "$work/low.mid" --tracking $tracking
    check "an 8 kHz file warns with $tracking tracking too" $([ $code -eq 0 ] && grep -q "is sampled at 8000 Hz" "$work/err"; echo $?)
done
run --teach kick="$work/a4.wav" --save-state "$work/drums.state" --drum-ears classic
run "$work/a4.wav" -o "$work/low.mid" --state "$work/drums.state" --drum-ears classic
check "a state saved in Drums mode says so when it converts a file" $([ $code -eq 0 ] \
    && grep -q "^Drums mode, from the state '$work/drums.state' (--mode Melody hears a melody)$" "$work/err"; echo $?)
run "$work/a4.wav" -o "$work/low.mid" --state "$work/drums.state" --mode Melody
check "... and not when --mode is given" $([ $code -eq 0 ] && ! grep -q "Drums mode" "$work/err"; echo $?)
rm -f "$work/low.wav" "$work/low.mid" "$work/drums.state"

check "no temporary file is left" $([ "$(ls "$work" | grep -c -v -E '^(a4\.wav|a4\.mid|broken\.wav|out|err)$')" -eq 0 ]; echo $?)

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
