#!/usr/bin/env bash
# Server list search benchmark: milliseconds per keystroke on 2,000 directory entries, the page's
# render (cards built once, shown or hidden) against rebuilding the matching cards at every
# keystroke, in the same run, on the offscreen platform.
# Usage: bash bench/ui/run.sh <build-dir>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$(dirname "$here")")"
build="${1:?usage: bash bench/ui/run.sh <build-dir>}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLMESH_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_serverlist_search >/dev/null
config="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
[ "$config" = "Release" ] || echo "note: build type is '${config:-none}', not Release; figures are slower" >&2
QT_QPA_PLATFORM=offscreen "$build/bench/ui/bench_serverlist_search" "${ENTRIES:-2000}"
