#!/usr/bin/env bash
# The demo's game server against standard tools, in the same run, as ratios (3 runs each, min-max):
# - pace: the average speed curl measures for the demo's 72 MB archive from tillmesh-mod-server
#   started with --rate R, divided by R (R = 15, the demo's rate, and 40);
# - mod list: the first request of the feed from a new server (every archive hashed, its
#   modDesc.xml read, the document written) and a repeated one (settled archives remembered)
#   against `openssl dgst -md5` over the same archives (page cache warm).
# Usage: bash bench/demo/run.sh <build-dir>
set -euo pipefail
build="$1"
demo_tool="$build/tools/demo/tillmesh-demo"
mod_server="$build/tools/mod_server/tillmesh-mod-server"
for tool in "$demo_tool" "$mod_server"; do
    [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 1; }
done
for reference in curl openssl python3; do
    command -v "$reference" >/dev/null || { echo "$reference is needed" >&2; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/tillmesh-bench-demo.XXXXXX")"
server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT

"$demo_tool" prepare "$work/demo" --cache "$build/demo-cache" >/dev/null
served="$work/demo/server"
cat "$served"/*.zip >/dev/null

start_server() { # [mod server options...]; sets server_pid and feed_url
    "$mod_server" "$served" "$@" >"$work/server.log" 2>&1 &
    server_pid=$!
    feed_url=""
    for _ in $(seq 1 200); do
        feed_url="$(sed -n 's/^Modliste: //p' "$work/server.log")"
        [ -n "$feed_url" ] && return 0
        sleep 0.05
    done
    cat "$work/server.log" >&2
    exit 1
}

now_ns() { date +%s%N; }
range() { python3 -c 'import sys; v=[float(x) for x in sys.argv[1:]]; print(f"{min(v):.3f}-{max(v):.3f}")' "$@"; }

for rate in 15 40; do
    start_server --rate "$rate"
    ratios=()
    for _ in 1 2 3; do
        speed="$(curl -s -o /dev/null -w '%{speed_download}' "${feed_url%/feed/*}/mods/FS25_NordfeldMap.zip")"
        ratios+=("$(python3 -c "print($speed / ($rate * 1048576))")")
    done
    stop_server
    echo "pace --rate $rate: curl's speed / rate = $(range "${ratios[@]}")"
done

sleep 2.5 # the copies settle: the server then remembers what it read from them
cold=()
warm=()
for _ in 1 2 3; do
    start_server # a new server knows nothing yet
    t0="$(now_ns)"
    curl -s -o /dev/null --fail "$feed_url"
    t1="$(now_ns)"
    curl -s -o /dev/null --fail "$feed_url"
    t2="$(now_ns)"
    stop_server
    openssl dgst -md5 "$served"/*.zip >/dev/null
    t3="$(now_ns)"
    cold+=("$(python3 -c "print(($t1 - $t0) / ($t3 - $t2))")")
    warm+=("$(python3 -c "print(($t2 - $t1) / ($t3 - $t2))")")
done
echo "first mod list request / openssl dgst -md5 of the archives = $(range "${cold[@]}")"
echo "repeated mod list request / openssl dgst -md5 of the archives = $(range "${warm[@]}")"
