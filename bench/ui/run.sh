#!/usr/bin/env bash
# Server list and window start on the offscreen platform: the page at 10,000 and 100,000 entries
# (time from the directory's arrival until painted, resident memory, search keystrokes), at 2,000
# entries against the plain approach of building every matching card anew (same machine, same run),
# the window's start with a held directory service and with one of 10,000 and 100,000 entries,
# "⭐ Meine Server" with 50 saved servers, 10 of them holding their answer for 10 s, beside curl
# fetching the live feeds four at a time (about a minute per run: the held feeds are waited for), and
# the refresh of 20,000 unchanged archives through the window against a plain Python refresh of the
# same folder (bench/inventory/python_refresh.py), side by side in each round.
# Usage: bash bench/ui/run.sh <build-dir>     (RUNS=n repeats each line, default 3)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$(dirname "$here")")"
build="${1:?usage: bash bench/ui/run.sh <build-dir>}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLMESH_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target bench_serverlist_search bench_window_start bench_my_servers bench_window_refresh bench_inventory >/dev/null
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

# The refresh of 20,000 unchanged archives through the window (the re-hash after a save: a status
# per archive into the sidebar) against a plain Python refresh, best of 3 on each side per round.
python=$(command -v python3 || true)
if [ -n "$python" ]; then
    work="$(mktemp -d "${TMPDIR:-/tmp}/tillmesh-bench-ui.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    "$build/bench/inventory/bench_inventory" make "$work" 20000
    best() { printf '%s\n' "$1" | sed -n "s/.*RESULT.* $2=\([^ ]*\).*/\1/p" | sort -g | head -n 1; }
    ratios="" window_times="" python_times="" paints=""
    for _ in $(seq "${ROUNDS:-5}"); do
        out=$("$build/bench/ui/bench_window_refresh" "$work" 3 2>/dev/null)
        mine=$(best "$out" seconds)
        py=$(best "$("$python" "$root/bench/inventory/python_refresh.py" "$work" 3)" seconds)
        window_times+="$mine " python_times+="$py "
        paints+="$(printf '%s\n' "$out" | sed -n 's/.* status_paints=\([^ ]*\).*/\1/p' | sort -g | tail -n 1) "
        ratios+="$(awk -v a="$mine" -v b="$py" 'BEGIN { printf "%.3f", a / b }') "
    done
    range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
    # shellcheck disable=SC2086
    {
        echo "refresh of 20000 unchanged archives through the window (${ROUNDS:-5} rounds, best of 3 each):" \
             "window $(range $window_times) s, Python $(range $python_times) s, status line drawn $(range $paints) times"
        echo "  ratio window / plain Python refresh: $(range $ratios)"
    }
fi
