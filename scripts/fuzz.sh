#!/usr/bin/env bash
# Fuzzes the plug-in state loader and the converter's audio input with libFuzzer (clang,
# AddressSanitizer, UBSan).
#   bash scripts/fuzz.sh            # what CI runs: a fixed number of inputs from a fixed seed for
#                                   # each (about a minute each), so the same commit always gets
#                                   # the same verdict
#   bash scripts/fuzz.sh 3600       # an hour of fresh random inputs each; other libFuzzer flags may follow
# Seeds are real saved states made by build/tests/fuzz/make-state-seeds plus every input that
# once found a fault (tests/fuzz/regressions), and short files in every audio format and
# encoding the converter reads made by build/tests/fuzz/make-audio-seeds; findings are written
# to build-fuzz/findings/ and make the script fail.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-}
shift || true

bash scripts/install-deps.sh
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$root"

[ -x build/tests/fuzz/make-state-seeds ] && [ -x build/tests/fuzz/make-audio-seeds ] || bash scripts/build.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOONWHISPER_FUZZ=ON \
    -DMOONWHISPER_BUILD_TESTS=OFF -DMOONWHISPER_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target state_fuzzer audio_fuzzer

corpus=build-fuzz/corpus
mkdir -p "$corpus" build-fuzz/findings
build/tests/fuzz/make-state-seeds "$corpus" >/dev/null
cp tests/fuzz/regressions/* "$corpus"/
audio_corpus=build-fuzz/audio-corpus
mkdir -p "$audio_corpus"
build/tests/fuzz/make-audio-seeds "$audio_corpus" >/dev/null

if [ -z "$seconds" ]; then
    echo "== fuzzing the state loader: 2500 inputs from seed 1"
    limits=(-seed=1 -runs=2500 -max_total_time=600)
else
    echo "== fuzzing the state loader for ${seconds}s"
    limits=(-max_total_time="$seconds")
fi
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    build-fuzz/tests/fuzz/state_fuzzer "$corpus" "${limits[@]}" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" 2>&1 | tail -n 25

if [ -z "$seconds" ]; then
    echo "== fuzzing the audio input: 80000 inputs from seed 1"
    limits=(-seed=1 -runs=80000 -max_total_time=600)
else
    echo "== fuzzing the audio input for ${seconds}s"
fi
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    build-fuzz/tests/fuzz/audio_fuzzer "$audio_corpus" "${limits[@]}" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 "$@" 2>&1 | tail -n 25
