#!/usr/bin/env bash
# Inventory benchmarks: mod hash throughput against `openssl dgst -md5` on the same 1 GiB file
# (page cache warm); the cold refresh of 16 archives of 128 MiB against one `openssl dgst -md5`
# over the same files (page cache warm for both); the first refresh of 10,000 new archives of 1 KiB
# against their hashing alone and md5sum; refreshes of 5,000 unchanged archives against a plain
# Python refresh, and of 10,000 with the bytes written and the peak resident memory.
# Usage: bash bench/inventory/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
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

rounds=5
# The value of `key=` in the RESULT line of the output $1.
field() { printf '%s\n' "$1" | sed -n "s/.*RESULT.* $2=\([^ ]*\).*/\1/p" | head -n 1; }
# "min-max" of the numbers given.
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
now() { date +%s%N; }
# The least "seconds=" of the RESULT lines in $1.
best() { printf '%s\n' "$1" | sed -n 's/.*RESULT.* seconds=\([^ ]*\).*/\1/p' | sort -g | head -n 1; }

cold="$work/cold"
mkdir -p "$cold/mods"
for i in $(seq -w 1 16); do head -c 134217728 /dev/urandom > "$cold/mods/FS25_Cold_$i.zip"; done
cat "$cold/mods"/*.zip > /dev/null
auto=$(field "$("$bin" cold "$cold" 0)" threads)
echo "cold refresh of 16 x 128 MiB, no cache file ($rounds rounds, page cache warm for both sides;"
echo "ratio = refresh time / time of one openssl dgst -md5 over the same files, same round;"
echo "the program's own choice here: $auto thread(s), $(nproc) cores):"
declare -A cold_ratios=()
for _ in $(seq "$rounds"); do
    start=$(now)
    openssl dgst -md5 "$cold/mods"/*.zip > /dev/null
    ref=$(awk -v ns="$(( $(now) - start ))" 'BEGIN { print ns / 1e9 }')
    for threads in 1 4 8 0; do
        t=$(field "$("$bin" cold "$cold" "$threads")" seconds)
        cold_ratios[$threads]+="$(ratio "$t" "$ref") "
    done
done
for threads in 1 4 8 0; do
    name="$threads thread(s)"
    [ "$threads" = 0 ] && name="program's choice ($auto, wider once fast)"
    # shellcheck disable=SC2086
    printf '  %-28s ratio %s\n' "$name" "$(range ${cold_ratios[$threads]})"
done
rm -rf "$cold"

mkdir -p "$work/refresh_5000"
"$bin" refresh "$work/refresh_5000" 5000 | grep -v '^RESULT'
rm -rf "$work/refresh_5000"

# The first refresh of 10,000 new archives of 1 KiB: the refresh against the hashing alone (the
# same pool hashing the same archives in listing order, nothing else), and against md5sum over the
# same files; at 2,000 also the refresh that wrote the file after every archive, as before.
fresh="$work/fresh"
mkdir -p "$fresh"
"$bin" make "$fresh" 10000
cat "$fresh/mods"/*.zip > /dev/null
for threads in 1 4; do
    ratios="" tool_ratios="" seconds="" hashing="" written=""
    for _ in $(seq "$rounds"); do
        out=$("$bin" fresh "$fresh" "$threads")
        refresh_s=$(field "$out" refresh_seconds)
        seconds+="$refresh_s "
        hashing+="$(field "$out" hashing_seconds) "
        ratios+="$(ratio "$refresh_s" "$(field "$out" hashing_seconds)") "
        written+="$(field "$out" written_bytes) "
        start=$(now)
        (cd "$fresh/mods" && find . -name '*.zip' -print0 | xargs -0 md5sum > /dev/null)
        tool_ratios+="$(ratio "$refresh_s" "$(awk -v ns="$(( $(now) - start ))" 'BEGIN { print ns / 1e9 }')") "
    done
    # shellcheck disable=SC2086
    {
        echo "first refresh of 10000 new 1 KiB archives, $threads hashing thread(s) ($rounds rounds): $(range $seconds) s;" \
             "bytes written: $(range $written)"
        echo "  ratio to their hashing alone (same pool, nothing else): $(range $ratios) in the same round" \
             "(median $(printf '%s\n' $ratios | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'))," \
             "$(ratio "$(range $seconds | cut -d- -f1)" "$(range $hashing | cut -d- -f1)") best to best;" \
             "to md5sum over the files: $(range $tool_ratios)"
    }
done
rm -rf "$fresh"
mkdir -p "$fresh"
"$bin" make "$fresh" 2000
now_out=$("$bin" fresh "$fresh" 4)
every_out=$("$bin" fresh-every "$fresh" 4)
echo "first refresh of 2000 new archives, 4 threads: $(field "$now_out" refresh_seconds) s, $(field "$now_out" written_bytes) bytes written;" \
     "writing after every archive: $(field "$every_out" refresh_seconds) s, $(field "$every_out" written_bytes) bytes"
rm -rf "$fresh"

python=$(command -v python3 || true)
for count in 5000 10000; do
    dir="$work/unchanged_$count"
    mkdir -p "$dir"
    "$bin" make "$dir" "$count"
    ratios="" seconds="" written="" replaced="" rss=""
    # Each round: one process per side with three refreshes; the best of each side counts.
    for _ in $(seq "$rounds"); do
        out=$("$bin" unchanged "$dir" 3)
        mine=$(best "$out")
        seconds+="$mine "
        written+="$(printf '%s\n' "$out" | sed -n 's/.* written_bytes=\([^ ]*\).*/\1/p' | sort -g | tail -n 1) "
        replaced+="$(printf '%s\n' "$out" | sed -n 's/.* replaced=\([^ ]*\).*/\1/p' | sort -g | tail -n 1) "
        rss+="$(awk -v k="$(printf '%s\n' "$out" | sed -n 's/.* peak_rss_kib=\([^ ]*\).*/\1/p' | tail -n 1)" 'BEGIN { print k / 1024 }') "
        if [ -n "$python" ]; then
            py=$(best "$("$python" "$here/python_refresh.py" "$dir" 3)")
            ratios+="$(ratio "$mine" "$py") "
        fi
    done
    # shellcheck disable=SC2086
    {
        echo "refresh of $count unchanged archives ($rounds rounds, best of 3 in each, warm): $(range $seconds) s;" \
             "bytes written: $(range $written); cache file replaced: $(range $replaced) (0 = never);" \
             "peak resident $(range $rss) MiB"
        [ -n "$ratios" ] && echo "  ratio to a plain Python refresh (load, stat each, compare, one write): $(range $ratios)"
    }
    rm -rf "$dir"
done
