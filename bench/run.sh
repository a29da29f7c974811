#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs every area's benchmark beside its reference tool.
# Usage: bench/run.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLMESH_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
for script in "$here"/*/run.sh; do
    [ -f "$script" ] || continue
    echo "== $(basename "$(dirname "$script")")"
    bash "$script" "$build"
done
