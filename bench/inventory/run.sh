#!/usr/bin/env bash
# Inventory benchmarks: mod hash throughput against `openssl dgst -md5` on the same 1 GiB file
# (page cache warm), and refreshes of 1,000 and 5,000 unchanged archives.
# Usage: bash bench/inventory/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
build="$1"
bin="$build/bench/inventory/bench_inventory"
[ -x "$bin" ] || { echo "missing $bin (build the benchmarks first)" >&2; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/tillmesh-bench-inventory.XXXXXX")"
trap 'rm -rf "$work"' EXIT

runs=5
# Best wall time in seconds of `runs` runs of the command.
best_of() {
    local best="" start end t
    for _ in $(seq "$runs"); do
        start=$(date +%s%N)
        "$@" >/dev/null
        end=$(date +%s%N)
        t=$(( end - start ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

file="$work/FS25_Bench_Archive.zip"
head -c 1073741824 /dev/urandom > "$file"
cat "$file" > /dev/null # page cache warm
if [ "$("$bin" md5 "$file" 4096)" != "$("$bin" md5-qt "$file" 1048576)" ]; then
    echo "digests differ between block sizes / implementations" >&2
    exit 1
fi
ref=$(best_of openssl dgst -md5 "$file")
small=$(best_of "$bin" md5 "$file" 4096)
large=$(best_of "$bin" md5 "$file" 1048576)
qt=$(best_of "$bin" md5-qt "$file" 1048576)
echo "mod hash of 1 GiB (best of $runs, page cache warm):"
awk -v r="$ref" -v s="$small" -v l="$large" -v q="$qt" 'BEGIN {
    printf "  openssl dgst -md5            %7.3f s  %6.0f MiB/s  ratio 1.00\n", r, 1024 / r
    printf "  giants_md5, 4096-byte blocks %7.3f s  %6.0f MiB/s  ratio %.3f\n", s, 1024 / s, s / r
    printf "  giants_md5, 1 MiB blocks     %7.3f s  %6.0f MiB/s  ratio %.3f\n", l, 1024 / l, l / r
    printf "  Qt MD5, 1 MiB blocks         %7.3f s  %6.0f MiB/s  ratio %.3f\n", q, 1024 / q, q / r
}'
rm -f "$file"

for count in 1000 5000; do
    mkdir -p "$work/refresh_$count"
    "$bin" refresh "$work/refresh_$count" "$count" | grep -v '^RESULT'
    rm -rf "$work/refresh_$count"
done
