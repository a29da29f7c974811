#!/usr/bin/env bash
# Set-up, build and start or test Tillmesh on a fresh Debian 12 or Ubuntu 24.04 machine.
#   tools/dev.sh run    install what is missing, build, start the program
#   tools/dev.sh demo [--en] [--rate MB/s]
#                       the same, then start the program on a demo of its own (build/demo): a
#                       local game server with generated archives and a game folder to sync
#   tools/dev.sh test   install what is missing, build, compile every source for Windows (syntax
#                       only, tools/windows_syntax_check.sh), run all tests (also once more under
#                       AddressSanitizer and UndefinedBehaviorSanitizer)
#   tools/dev.sh windows
#                       install what is missing (also MinGW-w64, Wine), build Qt, OpenSSL and zlib
#                       for Windows from Debian's source packages once (cached), build the program,
#                       tools and tests as Windows programs, run all tests under Wine, package
#                       build-windows/tillmesh-windows-x64.zip (tools/windows_build.sh, Debian 12)
# Needs root or sudo only when packages are missing; quiet when everything is there.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
jobs="${TILLMESH_JOBS:-$(nproc 2>/dev/null || echo 2)}"

packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
    nlohmann-json3-dev libssl-dev openssl zlib1g-dev
    fonts-noto-color-emoji fonts-dejavu-core
    python3 curl
    g++-mingw-w64-x86-64-posix
)

# Only for tools/dev.sh windows.
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 dpkg-dev xz-utils patch make perl xvfb
    fonts-wine fonts-liberation2
)

install_missing() {
    local missing=()
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# The build settings and the test environment live in CMakePresets.json; this script only picks
# a preset: "debian" to run the program and the demo, "ci" (warnings are errors) and "sanitize"
# for the tests.
configure_and_build() { # <preset>
    (cd "$root" && cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs")
}

run_tests() { # <preset>
    (cd "$root" && ctest --preset "$1" -j"$jobs")
}

# Prepares build/demo anew, serves its archives with tillmesh-mod-server on a free loopback port,
# writes the demo's settings and starts the window in the demo's working folder. The mod server
# runs as long as a window of the demo does: a language change restarts the window (a new process
# of the same program in the same working folder takes the old one's place), so the server is
# stopped only when no process of the demo's program runs in that folder any more.
demo_server_pid=""
stop_demo_server() {
    if [ -n "$demo_server_pid" ]; then
        kill "$demo_server_pid" 2>/dev/null || true
        wait "$demo_server_pid" 2>/dev/null || true
        demo_server_pid=""
    fi
}

# Whether a process of the executable $1 runs with the working folder $2 (Linux's /proc).
demo_window_running() { # <executable> <working folder>
    local process exe
    for process in /proc/[0-9]*; do
        exe="$(readlink "$process/exe" 2>/dev/null)" || continue
        [ "${exe% (deleted)}" = "$1" ] || continue # a rebuilt program still runs as "(deleted)"
        [ "$(readlink "$process/cwd" 2>/dev/null)" = "$2" ] && return 0
    done
    return 1
}

run_demo() { # [--en] [--rate MB/s]
    local language_option=() rate=15
    while [ "$#" -gt 0 ]; do
        case "$1" in
        --en) language_option=(--en) ;;
        --rate)
            [ "$#" -ge 2 ] || { echo "usage: $0 demo [--en] [--rate MB/s]" >&2; exit 2; }
            rate="$2"
            shift
            ;;
        *) echo "usage: $0 demo [--en] [--rate MB/s]" >&2; exit 2 ;;
        esac
        shift
    done
    local build="$root/build" demo="$root/build/demo"
    "$build/tools/demo/tillmesh-demo" prepare "$demo" --cache "$build/demo-cache"

    local server_log="$demo/mod-server.log"
    "$build/tools/mod_server/tillmesh-mod-server" "$demo/server" --rate "$rate" \
        --name "Tillmesh Demo-Hof" --map "Nordfeld" --slots 16 --players 3 >"$server_log" 2>&1 &
    demo_server_pid=$!
    trap stop_demo_server EXIT
    trap 'exit 130' INT TERM HUP
    local server_pid=$demo_server_pid

    local modlist_url=""
    for _ in $(seq 1 200); do
        modlist_url="$(sed -n 's/^Modliste: //p' "$server_log")"
        [ -n "$modlist_url" ] && break
        if ! kill -0 "$server_pid" 2>/dev/null; then
            cat "$server_log" >&2
            echo "tillmesh-mod-server did not start" >&2
            exit 1
        fi
        sleep 0.05
    done
    if [ -z "$modlist_url" ]; then
        cat "$server_log" >&2
        echo "tillmesh-mod-server printed no address" >&2
        exit 1
    fi
    echo "Mod list: $modlist_url (archives at most $rate MB/s)"
    "$build/tools/demo/tillmesh-demo" settings "$demo" "$modlist_url" "${language_option[@]}"
    local program work status=0
    program="$(realpath "$build/src/ui/tillmesh")"
    work="$(realpath "$demo/work")"
    (cd "$work" && "$program") || status=$?
    # The window may have restarted itself (a language change): its successor was started before
    # it ended, so the demo lasts until no window of it is left.
    while demo_window_running "$program" "$work"; do
        sleep 0.5
    done
    return "$status"
}

case "$mode" in
windows)
    packages+=("${windows_packages[@]}")
    install_missing
    TILLMESH_JOBS="$jobs" exec "$root/tools/windows_build.sh"
    ;;
run)
    install_missing
    configure_and_build debian
    exec "$root/build/src/ui/tillmesh"
    ;;
test)
    install_missing
    configure_and_build ci
    echo "== Windows syntax check (MinGW-w64)"
    TILLMESH_JOBS="$jobs" "$root/tools/windows_syntax_check.sh" "$root/build"
    run_tests ci
    echo "== again under AddressSanitizer and UndefinedBehaviorSanitizer"
    configure_and_build sanitize
    run_tests sanitize
    ;;
demo)
    shift
    install_missing
    configure_and_build debian
    run_demo "$@"
    ;;
*)
    echo "usage: $0 run|demo|test|windows" >&2
    exit 2
    ;;
esac
