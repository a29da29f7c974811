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
evp="$build/bench/inventory/bench_md5_evp"
if [ "$("$bin" md5 "$file" 4096)" != "$("$bin" md5 "$file" 1048576)" ]; then
    echo "digests differ between block sizes" >&2
    exit 1
fi
echo "mod hash of 1 GiB (best of $runs, page cache warm; ratio = time / time of openssl dgst -md5):"
# Interleaved rounds, so that a busy moment of the machine hits every contender alike.
ref="" small="" large="" other=""
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
saved_runs=$runs
runs=1
for _ in $(seq "$saved_runs"); do
    ref=$(min "$ref" "$(best_of openssl dgst -md5 "$file")")
    small=$(min "$small" "$(best_of "$bin" md5 "$file" 4096)")
    large=$(min "$large" "$(best_of "$bin" md5 "$file" 1048576)")
    if [ -x "$evp" ]; then other=$(min "$other" "$(best_of "$evp" "$file" 1048576)"); fi
done
runs=$saved_runs
line() { awk -v t="$2" -v r="$ref" -v n="$1" 'BEGIN { printf "  %-36s %7.3f s  %5.0f MiB/s  ratio %.3f\n", n, t, 1024 / t, t / r }'; }
line "openssl dgst -md5" "$ref"
line "giants_md5, 4096-byte blocks" "$small"
line "giants_md5, 1 MiB blocks (program's)" "$large"
if [ -n "$other" ]; then line "same loop over OpenSSL's MD5 (info)" "$other"; fi
rm -f "$file"

for count in 1000 5000; do
    mkdir -p "$work/refresh_$count"
    "$bin" refresh "$work/refresh_$count" "$count" | grep -v '^RESULT'
    rm -rf "$work/refresh_$count"
done
