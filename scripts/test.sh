#!/usr/bin/env bash
# Builds everything and runs the whole test suite with ctest: first the suite built with
# ThreadSanitizer (./build-tsan, the project's own tests), then about a minute of fuzzing of the
# saved-state loader (./build-fuzz), then the Release build's suite (./build).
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
cmake --build build-tsan --target moonwhisper_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir build-tsan -E '^(converter_cli|plugin_artefacts|standalone_window)$' --output-on-failure --timeout 900

echo "== fuzzing the saved-state loader"
bash scripts/fuzz.sh

echo "== tests (Release)"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600
