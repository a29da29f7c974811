#!/usr/bin/env bash
# Several downloads at once and the speed limit, through whole sync runs (the program's own run,
# its worker threads and HTTP managers) against a loopback game server, side by side in one run:
#   9 archives of 24 MiB from a server that paces every connection at 8 MB/s: three at once
#   against one at a time;
#   300 archives of 64 KiB from a server that waits 30 ms before each answer: the same;
#   one 1 GiB archive with the limit at 50 MB/s against 1 GiB / 50 MiB/s, and the lowest and
#   highest rate over every 10 s window of the download.
# Each round runs both sides in alternating order; the figures are per round, then their range.
# Usage: bash bench/sync/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
build="$1"
bin="$build/bench/sync/bench_parallel_sync"
[ -x "$bin" ] || { echo "missing $bin (build the benchmarks first)" >&2; exit 1; }
work="$(mktemp -d "${TILLMESH_BENCH_DIR:-${TMPDIR:-/tmp}}/tillmesh-bench-sync.XXXXXX")"
trap 'rm -rf "$work"' EXIT

runs="${RUNS:-3}"
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<< "$2"; }
range() { sort -n | awk -v what="$1" '{ a[NR] = $1 } END {
    printf "%s: median %.3f, range %.3f - %.3f over %d rounds\n", what, a[int((NR + 1) / 2)], a[1], a[NR], NR }'; }

paced=()
waiting=()
limit=()
low=()
high=()
for round in $(seq "$runs"); do
    line="$("$bin" paced "$work" "$round" | grep RESULT)"
    echo "  round $round, 9 x 24 MiB paced at 8 MB/s: one at a time $(field one "$line") s, three at once $(field three "$line") s, ratio $(field ratio "$line")"
    paced+=("$(field ratio "$line")")
    line="$("$bin" waiting "$work" "$round" | grep RESULT)"
    echo "  round $round, 300 x 64 KiB after 30 ms each: one at a time $(field one "$line") s, three at once $(field three "$line") s, ratio $(field ratio "$line")"
    waiting+=("$(field ratio "$line")")
    line="$("$bin" limit "$work" | grep RESULT)"
    echo "  round $round, 1 GiB at 50 MB/s: $(field seconds "$line") s (1 GiB / 50 MiB/s: $(field expected "$line") s, $(field deviation "$line")), 10 s windows $(field window_low "$line") - $(field window_high "$line") MB/s"
    limit+=("$(field deviation "$line" | tr -d %)")
    low+=("$(field window_low "$line")")
    high+=("$(field window_high "$line")")
done
printf '%s\n' "${paced[@]}" | range "9 x 24 MiB paced at 8 MB/s per connection, time ratio three at once / one at a time"
printf '%s\n' "${waiting[@]}" | range "300 x 64 KiB with a 30 ms wait per answer, time ratio three at once / one at a time"
printf '%s\n' "${limit[@]}" | range "1 GiB with the limit at 50 MB/s, deviation from 1 GiB / 50 MiB/s in per cent"
printf '%s\n' "${low[@]}" "${high[@]}" | range "rate over every 10 s window of those downloads, MB/s (lowest and highest of each round)"
