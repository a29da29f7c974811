#!/usr/bin/env bash
# Archive download benchmark, both sides in the same run:
#   tillmesh's download of a 1 GiB archive from a loopback HTTP server, checked against the list's
#   mod hash (hashed while it arrives), against `curl -o` of the same address followed by
#   `openssl dgst -md5` of the file curl wrote. Both write to the same disk (a folder beside this
#   run's temporary files, not /dev/shm), the served file is in the page cache. Each round runs
#   both, in alternating order; the ratio is ours / reference, per round, and their range.
#   The download's peak resident memory for a 256 MiB and a 2 GiB archive.
# Usage: bash bench/server/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
build="$1"
bin="$build/bench/server/bench_download"
[ -x "$bin" ] || { echo "missing $bin (build the benchmarks first)" >&2; exit 1; }
command -v curl >/dev/null || { echo "curl is needed as the reference" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is needed as the reference" >&2; exit 1; }
work="$(mktemp -d "${TILLMESH_BENCH_DIR:-${TMPDIR:-/tmp}}/tillmesh-bench-server.XXXXXX")"
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        exec 3>&- || true
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/served" "$work/out"
head -c 1073741824 /dev/urandom > "$work/served/Bench.zip"
head -c 268435456 /dev/urandom > "$work/served/Small.zip"
head -c 2147483648 /dev/urandom > "$work/served/Large.zip"
# The list's hash: MD5 over the archive, then its mod name.
list_hash() { { cat "$work/served/$1.zip"; printf '%s' "$1"; } | openssl dgst -md5 -r | cut -d' ' -f1; }
bench_hash="$(list_hash Bench)"
cat "$work/served/Bench.zip" > /dev/null # page cache warm
sync # the served files are on disk before the first round writes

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

now() { date +%s%N; }
reference() {
    local start end
    start=$(now)
    curl -sS -o "$work/out/curl.zip" "$url"
    openssl dgst -md5 "$work/out/curl.zip" > /dev/null
    end=$(now)
    echo $(( end - start ))
}
ours() {
    local start end line
    start=$(now)
    line="$("$bin" download "$url" "$work/out/Bench.zip" "$bench_hash")"
    end=$(now)
    grep -q "ok=1" <<< "$line" || { echo "download failed: $line" >&2; exit 1; }
    echo $(( end - start ))
}

runs="${RUNS:-5}"
ratios=()
for round in $(seq "$runs"); do
    rm -f "$work/out/"*
    sync
    if [ $(( round % 2 )) -eq 1 ]; then
        r=$(reference); rm -f "$work/out/"*; sync; o=$(ours)
    else
        o=$(ours); rm -f "$work/out/"*; sync; r=$(reference)
    fi
    ratio=$(awk -v o="$o" -v r="$r" 'BEGIN { printf "%.3f", o / r }')
    ratios+=("$ratio")
    awk -v o="$o" -v r="$r" -v n="$round" -v q="$ratio" 'BEGIN {
        printf "  round %d: curl -o + openssl dgst -md5 %6.3f s, tillmesh download + check %6.3f s, ratio %s\n", n, r / 1e9, o / 1e9, q }'
done
rm -f "$work/out/"*
printf '%s\n' "${ratios[@]}" | sort -n | awk '{ a[NR] = $1 } END {
    printf "download plus check of 1 GiB, time ratio tillmesh / (curl -o + openssl dgst -md5): median %.3f, range %.3f - %.3f over %d rounds\n",
        a[int((NR + 1) / 2)], a[1], a[NR], NR }'

small="$("$bin" download "$base/mods/Small.zip" "$work/out/Small.zip" "$(list_hash Small)")"
rm -f "$work/out/"*
large="$("$bin" download "$base/mods/Large.zip" "$work/out/Large.zip" "$(list_hash Large)")"
rm -f "$work/out/"*
rss() { sed -n 's/.*peak_rss_kib=\([0-9]*\).*/\1/p' <<< "$1"; }
grep -q "ok=1" <<< "$small" && grep -q "ok=1" <<< "$large" || { echo "download failed" >&2; exit 1; }
awk -v s="$(rss "$small")" -v l="$(rss "$large")" 'BEGIN {
    printf "peak resident memory of the download process: 256 MiB archive %.1f MiB, 2 GiB archive %.1f MiB (difference %.1f MiB)\n", s / 1024, l / 1024, (l - s) / 1024 }'
