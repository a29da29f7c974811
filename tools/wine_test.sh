#!/usr/bin/env bash
# CTest's crossing emulator for build-windows/: runs one Windows program under Wine in the
# build's own Wine prefix (set up by tools/windows_build.sh), with the folders of the Qt, OpenSSL
# and MinGW runtime DLLs on its PATH.
#
#   tools/wine_test.sh <build dir> <program.exe> [<argument>...]
#
# Wine passes no environment variable whose name begins with QT_ to its programs; those the tests
# need (offscreen platform, font folder, logging to standard error) are in the prefix's
# HKCU\Environment instead.
set -euo pipefail
build="$1"
shift
export WINEPREFIX="$build/wine"
export WINEDEBUG="${WINEDEBUG:--all}"
export FONTCONFIG_FILE="$build/wine-fonts.conf" # the fonts Wine shows (tools/windows_build.sh)
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d" # a crash ends the program instead of waiting in the debugger
WINEPATH="$(cat "$build/wine-path.txt")"
export WINEPATH
exec wine "$@"
