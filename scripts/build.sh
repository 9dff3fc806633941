#!/usr/bin/env bash
# Installs what is missing, then configures and builds everything (plug-in formats,
# converter, tests, benchmarks) in ./build, Release.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# ccache: a clone in another folder reuses the cache of this one.
export CCACHE_NOHASHDIR=1
export CCACHE_BASEDIR="$root"

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir"
