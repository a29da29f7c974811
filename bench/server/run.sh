#!/usr/bin/env bash
# Archive download benchmark: tillmesh's download of a 1 GiB archive from a loopback HTTP server
# against `curl -o` of the same address in the same run (best of 5 each, page cache warm), and the
# download's peak resident memory for a 256 MiB and a 1 GiB archive. Both clients write into
# /dev/shm when it exists (else the temporary folder).
# Usage: bash bench/server/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
build="$1"
bin="$build/bench/server/bench_download"
[ -x "$bin" ] || { echo "missing $bin (build the benchmarks first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed as the reference" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tillmesh-bench-server.XXXXXX")"
server_pid=""
out_root=""
cleanup() {
    if [ -n "$server_pid" ]; then
        exec 3>&- || true
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
    if [ -n "$out_root" ] && [ "$out_root" != "$work" ]; then rm -rf "$out_root"; fi
}
trap cleanup EXIT

# Downloads land in memory (/dev/shm) when it is there, so that disk write-back does not decide
# the comparison; the served files stay on disk (page cache warm).
out_root="$work"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    out_root="$(mktemp -d /dev/shm/tillmesh-bench-server.XXXXXX)"
fi
mkdir -p "$work/served" "$out_root/out"
head -c 1073741824 /dev/urandom > "$work/served/Bench.zip"
head -c 268435456 /dev/urandom > "$work/served/Small.zip"
cat "$work/served/Bench.zip" > /dev/null # page cache warm

# The server runs until its stdin (fd 3 here) closes.
mkfifo "$work/control"
"$bin" serve "$work/served" < "$work/control" > "$work/server.out" &
server_pid=$!
exec 3> "$work/control"
for _ in $(seq 100); do
    [ -s "$work/server.out" ] && break
    sleep 0.1
done
base="$(head -n 1 "$work/server.out")"
[ -n "$base" ] || { echo "the loopback server did not start" >&2; exit 1; }
url="$base/mods/Bench.zip"

runs=5
best_curl=""
best_ours=""
rss_large=""
for _ in $(seq "$runs"); do
    rm -f "$out_root/out/"*
    start=$(date +%s%N)
    curl -sS -o "$out_root/out/curl.zip" "$url"
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best_curl" ] || [ "$t" -lt "$best_curl" ]; then best_curl=$t; fi
    rm -f "$out_root/out/"*

    start=$(date +%s%N)
    line="$("$bin" download "$url" "$out_root/out/ours.zip")"
    end=$(date +%s%N)
    t=$(( end - start ))
    if [ -z "$best_ours" ] || [ "$t" -lt "$best_ours" ]; then best_ours=$t; fi
    rss_large="$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<< "$line")"
    cmp -s "$out_root/out/ours.zip" "$work/served/Bench.zip" || { echo "downloaded archive differs" >&2; exit 1; }
done
rm -f "$out_root/out/"*
line_small="$("$bin" download "$base/mods/Small.zip" "$out_root/out/small.zip")"
rss_small="$(sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<< "$line_small")"

echo "download of a 1 GiB archive from 127.0.0.1 (best of $runs, whole process incl. start-up):"
awk -v c="$best_curl" -v o="$best_ours" 'BEGIN {
    c /= 1e9; o /= 1e9
    printf "  curl -o              %7.3f s  %6.0f MiB/s\n", c, 1024 / c
    printf "  tillmesh download    %7.3f s  %6.0f MiB/s  throughput ratio %.3f of curl\n", o, 1024 / o, c / o
}'
echo "peak resident memory of the download process:"
awk -v s="$rss_small" -v l="$rss_large" 'BEGIN {
    printf "  256 MiB archive %7.1f MiB\n  1 GiB archive   %7.1f MiB  (difference %.1f MiB)\n", s / 1024, l / 1024, (l - s) / 1024
}'
