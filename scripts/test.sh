#!/usr/bin/env bash
# Builds everything and runs the whole test suite with ctest: first the project's own unit
# tests built with ThreadSanitizer (./build-tsan) and with AddressSanitizer + UBSan
# (./build-asan), then about a minute of fuzzing of the saved-state loader (./build-fuzz), then
# the Release build's full suite (./build): unit tests, the converter's command line, the
# plug-in bundles, the standalone window, the VST3 battery and the LV2 host run.
# No display or sound card needed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
export DISPLAY=
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$root"

echo "== tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOONWHISPER_SANITIZE_THREAD=ON \
    -DMOONWHISPER_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target moonwhisper_tests moonwhisper_engine_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -R '^[A-Za-z0-9]+\.' --output-on-failure --timeout 900

echo "== tests under AddressSanitizer and UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOONWHISPER_SANITIZE_ADDRESS=ON \
    -DMOONWHISPER_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan --target moonwhisper_tests moonwhisper_engine_tests
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --test-dir build-asan -R '^[A-Za-z0-9]+\.' --output-on-failure --timeout 900

echo "== fuzzing the saved-state loader"
bash scripts/fuzz.sh

echo "== accuracy benchmark, smoke run (two melodies, a short drum take)"
bash bench/accuracy/run.sh --smoke >/dev/null

echo "== tests (Release)"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600
