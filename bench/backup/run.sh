#!/usr/bin/env bash
# Backup benchmarks: moving a 512 MiB archive between the disk and another file system (/dev/shm)
# with the program's safe move (copy to ".part", flush, put in place, remove the source) against
# `mv` (copies, no flush) and against `cp` + `sync FILE` + `rm` (the same durability as ours), in
# both directions, in interleaved rounds (page cache warm).
# Usage: bash bench/backup/run.sh <build-dir>   (built with bench/run.sh, Release)
set -euo pipefail
build="$1"
bin="$build/bench/backup/bench_backup_move"
[ -x "$bin" ] || { echo "missing $bin (build the benchmarks first)" >&2; exit 1; }
disk="$(mktemp -d "${TMPDIR:-/tmp}/tillmesh-bench-backup.XXXXXX")"
other="$(mktemp -d /dev/shm/tillmesh-bench-backup.XXXXXX)"
trap 'rm -rf "$disk" "$other"' EXIT
if [ "$(stat -c %d "$disk")" = "$(stat -c %d "$other")" ]; then
    echo "the disk folder and /dev/shm are one file system here: nothing to measure" >&2
    exit 1
fi

rounds=5
head -c 536870912 /dev/urandom > "$disk/a.zip"
seconds() { # wall time of the command in seconds
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns="$(( end - start ))" 'BEGIN { printf "%.4f", ns / 1e9 }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
cp_sync_rm() { cp "$1" "$2" && sync "$2" && rm "$1"; }

declare -A best
tools=(ours mv cp)
for round in $(seq "$rounds"); do
    # Each round starts with another tool, and every move starts from written-back files, so that
    # neither the order nor the previous mover's pending writes decide the ratio.
    for k in 0 1 2; do
        tool=${tools[$(( (round + k) % 3 ))]}
        case $tool in
            ours) run=("$bin") ;;
            mv) run=(mv) ;;
            cp) run=(cp_sync_rm) ;;
        esac
        sync
        t=$(seconds "${run[@]}" "$disk/a.zip" "$other/a.zip")
        best[$tool,out]=$(min "${best[$tool,out]:-}" "$t")
        sync
        t=$(seconds "${run[@]}" "$other/a.zip" "$disk/a.zip")
        best[$tool,back]=$(min "${best[$tool,back]:-}" "$t")
    done
done
echo "moving 512 MiB across file systems (best of $rounds; ratio = our time / the tool's time):"
for direction in out back; do
    label="disk -> /dev/shm (backup)"
    [ "$direction" = back ] && label="/dev/shm -> disk (restore)"
    awk -v o="${best[ours,$direction]}" -v m="${best[mv,$direction]}" -v c="${best[cp,$direction]}" -v l="$label" \
        'BEGIN { printf "  %-28s ours %.3f s  mv %.3f s (ratio %.2f)  cp+sync+rm %.3f s (ratio %.2f)\n", l, o, m, o / m, c, o / c }'
done
