#!/usr/bin/env bash
# Builds everything and runs the whole test suite with ctest. No display or sound card needed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/build.sh
export DISPLAY=
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --timeout 600
