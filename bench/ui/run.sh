#!/usr/bin/env bash
# Server list and window start on the offscreen platform: the page at 10,000 and 100,000 entries
# (time from the directory's arrival until painted, resident memory, search keystrokes), at 2,000
# entries against the plain approach of building every matching card anew (same machine, same run),
# the window's start with a held directory service and with one of 10,000 and 100,000 entries,
# "⭐ Meine Server" with 50 saved servers, 10 of them holding their answer for 10 s, beside curl
# fetching the live feeds four at a time (about a minute per run: the held feeds are waited for), and
# the refresh of 20,000 unchanged archives through the window against a plain Python refresh of the
# same folder (bench/inventory/python_refresh.py), side by side in each round; and the first
# refresh of 16 archives of 128 MiB through the window, the archives dropped from the page cache
# before each side, against one `openssl dgst -md5` over the same files (COLD_ROUNDS, default 3;
# COLD_ROUNDS=0 leaves it out).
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

# The cold refresh through the window: each side starts with the archives out of the page cache
# (posix_fadvise DONTNEED on each file, which needs no root, unlike /proc/sys/vm/drop_caches).
if [ -n "$python" ] && [ "${COLD_ROUNDS:-3}" -gt 0 ]; then
    cold="$work/cold"
    mkdir -p "$cold/mods"
    for i in $(seq -w 1 16); do head -c 134217728 /dev/urandom > "$cold/mods/FS25_Cold_$i.zip"; done
    sync
    evict() {
        "$python" -c 'import os, sys
for path in sys.argv[1:]:
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)' "$cold/mods"/*.zip
    }
    now() { date +%s%N; }
    cold_ratios="" cold_times="" ssl_times=""
    for _ in $(seq "${COLD_ROUNDS:-3}"); do
        evict
        start=$(now)
        openssl dgst -md5 "$cold/mods"/*.zip > /dev/null
        ssl=$(awk -v ns="$(( $(now) - start ))" 'BEGIN { printf "%.4f", ns / 1e9 }')
        evict
        mine=$(best "$("$build/bench/ui/bench_window_refresh" "$cold" 1 cold 2>/dev/null)" seconds)
        cold_times+="$mine " ssl_times+="$ssl "
        cold_ratios+="$(awk -v a="$mine" -v b="$ssl" 'BEGIN { printf "%.3f", a / b }') "
    done
    disk=$(df --output=source "$cold" | tail -n 1)
    # shellcheck disable=SC2086
    {
        echo "cold refresh of 16 x 128 MiB through the window (${COLD_ROUNDS:-3} rounds, page cache dropped before each" \
             "side; $(nproc) cores; $disk, rotational=$(cat "/sys/block/$(basename "$disk")/queue/rotational" 2>/dev/null || echo "?")):" \
             "window $(range $cold_times) s, openssl dgst -md5 $(range $ssl_times) s"
        echo "  ratio window / one openssl stream: $(range $cold_ratios)"
    }
fi
