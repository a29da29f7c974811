#!/usr/bin/env bash
# Server list and window start on the offscreen platform: the page at 10,000 and 100,000 entries
# (time from the directory's arrival until painted, resident memory, search keystrokes), at 2,000
# entries against the plain approach of building every matching card anew (same machine, same run),
# and the window's start with a held directory service and with one of 10,000 and 100,000 entries;
# "⭐ Meine Server" with 50 saved servers, 10 of them holding their answer for 10 s, beside curl
# fetching the live feeds four at a time (about a minute per run: the held feeds are waited for).
# Usage: bash bench/ui/run.sh <build-dir>     (RUNS=n repeats each line, default 3)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$(dirname "$here")")"
build="${1:?usage: bash bench/ui/run.sh <build-dir>}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLMESH_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_serverlist_search bench_window_start bench_my_servers >/dev/null
config="$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
[ "$config" = "Release" ] || echo "note: build type is '${config:-none}', not Release; figures are slower" >&2
bench="$build/bench/ui/bench_serverlist_search"
export QT_QPA_PLATFORM=offscreen
for run in $(seq "${RUNS:-3}"); do
    echo "run $run"
    "$bench" 10000 page
    "$bench" 100000 page
    "$bench" 2000 page
    "$bench" 2000 plain
    for directory in stalled 10000 100000; do
        "$build/bench/ui/bench_window_start" "$directory" | grep '^directory'
    done
    "$build/bench/ui/bench_my_servers" 2>/dev/null
done
