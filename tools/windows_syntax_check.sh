#!/usr/bin/env bash
# Compiles every C++ source of the project for Windows, syntax only, with the MinGW-w64 cross
# compiler, so that a fault in Windows-only code (#ifdef _WIN32 / Q_OS_WIN branches, the *_windows.cpp
# platform files, Windows-only includes) fails here and not first on a Windows machine. Also runs
# the resource compiler over the program's resource script.
#
#   tools/windows_syntax_check.sh [<configured build dir>]   (default: build/)
#
# The file list, include folders and defines come from the build's compile_commands.json, so every
# source CMake compiles (program, tests, tools, benchmarks) is checked with its own target's flags.
# The differences are the rules CMake applies on Windows: each folder's platform file
# <name>_posix.cpp is replaced by its sibling <name>_windows.cpp, a *_windows.cpp without such a
# sibling is checked with the flags of its folder's other sources, and the few sources CMake builds
# only under if(UNIX) are left out (listed below). Qt's headers are the installed Linux ones (they
# parse for a Windows target: Q_OS_WIN follows the compiler's _WIN32), with the win32-g++ mkspec in
# place of linux-g++. The headers of nlohmann, OpenSSL and zlib come through a private folder that
# holds only them, so the cross compiler's own C library headers win over /usr/include.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
compiler="${TILLMESH_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
windres="${TILLMESH_MINGW_WINDRES:-x86_64-w64-mingw32-windres}"
jobs="${TILLMESH_JOBS:-$(nproc 2>/dev/null || echo 2)}"

if [ ! -f "$build/compile_commands.json" ]; then
    echo "windows_syntax_check: $build/compile_commands.json is missing; configure the build first" >&2
    exit 2
fi
for tool in "$compiler" "$windres" python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "windows_syntax_check: $tool not found (Debian: g++-mingw-w64-x86-64-posix)" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The private include folder: the headers of the few libraries the sources include from
# /usr/include (nlohmann, OpenSSL, zlib), and nothing else of it. OpenSSL's are two folders on
# Debian (the configuration lives in the multiarch one); they are merged.
mkdir -p "$work/include/openssl"
header_dir() { # <header> -> the folder the host compiler finds it in
    printf '#include <%s>\n' "$1" | g++ -std=c++20 -x c++ -M - 2>/dev/null \
        | tr ' \\' '\n\n' | grep "/$1\$" | sed -n '1s|/[^/]*$||p' || true
}
nlohmann="$(header_dir nlohmann/json.hpp)"
if [ -z "$nlohmann" ]; then
    echo "windows_syntax_check: nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)" >&2
    exit 2
fi
ln -s "$nlohmann" "$work/include/nlohmann"
# zlib's two headers (the mod server's and the demo's archives); vcpkg brings them on Windows.
zlib="$(header_dir zlib.h)"
if [ -n "$zlib" ]; then
    ln -s "$zlib/zlib.h" "$work/include/zlib.h"
    [ -f "$zlib/zconf.h" ] && ln -s "$zlib/zconf.h" "$work/include/zconf.h"
    [ -f "$(header_dir zconf.h)/zconf.h" ] && ln -sf "$(header_dir zconf.h)/zconf.h" "$work/include/zconf.h"
fi
openssl="$(header_dir openssl/evp.h)"
if [ -n "$openssl" ]; then
    for dir in "$openssl" "$(dirname "$(header_dir openssl/configuration.h)")/openssl"; do
        [ -d "$dir" ] && ln -sf "$dir"/*.h "$work/include/openssl/"
    done
fi

# One shell command per source file, written by the list step below.
python3 - "$root" "$build" "$compiler" "$work" >"$work/commands" <<'PYTHON'
import json, os, shlex, sys

root, build, compiler, work = sys.argv[1:5]
# Defines Qt's CMake package and the MinGW toolchain give every Windows target, and the project's
# Windows-only ones (cmake/project_options.cmake: Windows 10 and later); the rest of the project's
# own come from the build's commands.
windows_defines = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-DWIN64", "-DMINGW_HAS_SECURE_API=1",
                   "-DWINVER=0x0A00", "-D_WIN32_WINNT=0x0A00"]
windows_spec = None

# Sources CMake builds only for other systems (outside the *_posix.cpp rule):
# bench/server/CMakeLists.txt builds the download benchmark under if(UNIX).
not_on_windows = {os.path.join(root, "bench/server/bench_download.cpp")}

seen = set()
folder_flags = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not source.startswith(root + os.sep) or source.startswith(build + os.sep):
        continue  # generated files (moc output) are not ours to check
    if source in not_on_windows:
        continue
    stem, extension = os.path.splitext(source)
    if stem.endswith("_posix"):
        source = stem[: -len("_posix")] + "_windows" + extension
        if not os.path.exists(source):
            sys.exit("windows_syntax_check: %s has no Windows sibling" % entry["file"])
    if source in seen:
        continue
    seen.add(source)
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    flags = []
    i = 1
    while i < len(arguments):
        argument = arguments[i]
        if argument in ("-I", "-isystem", "-D", "-iquote") and i + 1 < len(arguments):
            argument, value = argument, arguments[i + 1]
            i += 2
        elif argument.startswith(("-I", "-D", "-std=", "-W")) and not argument.startswith("-Werror"):
            flags.append(argument)
            i += 1
            continue
        else:
            i += 1
            continue
        if value.endswith("/mkspecs/linux-g++"):
            value = value[: -len("linux-g++")] + "win32-g++"
        flags += [argument, value]
    folder_flags.setdefault(os.path.dirname(source), flags)
    command = [compiler, "-fsyntax-only", "-Werror"] + windows_defines + flags + [
        "-isystem", os.path.join(work, "include"), source]
    print(shlex.join(command))

# A Windows-only source without a POSIX sibling never shows up in the Linux build: it is checked
# with the flags of its folder's other sources.
for folder, _, names in os.walk(root):
    if folder.startswith(build) or os.sep + "." in folder[len(root):] or "/build" in folder[len(root):]:
        continue
    for name in names:
        source = os.path.join(folder, name)
        if not name.endswith("_windows.cpp") or source in seen:
            continue
        if folder not in folder_flags:
            sys.exit("windows_syntax_check: %s: no source of its folder is in the build" % source)
        command = [compiler, "-fsyntax-only", "-Werror"] + windows_defines + folder_flags[folder] + [
            "-isystem", os.path.join(work, "include"), source]
        print(shlex.join(command))
PYTHON

count="$(wc -l <"$work/commands")"
failed=0
# Each command runs in its own shell; its output is kept apart so the report is not interleaved.
tr '\n' '\0' <"$work/commands" | xargs -0 -P "$jobs" -I{} sh -c '
    out="$(mktemp '"$work"'/out.XXXXXX)"
    if ! eval "$1" >"$out" 2>&1; then echo "FAILED: ${1##* }" >>"$out"; mv "$out" "$out.failed"; fi
' sh {} || true
for report in "$work"/out.*.failed; do
    [ -e "$report" ] || continue
    cat "$report" >&2
    failed=$((failed + 1))
done

# The resource script, configured as CMake configures it, through the resource compiler.
rc="$work/tillmesh.rc"
sed -e "s|@TILLMESH_ICON_FILE@|$root/assets/logo_ls.ico|g" \
    -e "s|@TILLMESH_MANIFEST_FILE@|$root/src/ui/tillmesh.manifest|g" \
    -e "s|@PROJECT_VERSION_MAJOR@|0|g; s|@PROJECT_VERSION_MINOR@|0|g; s|@PROJECT_VERSION_PATCH@|0|g" \
    -e "s|@PROJECT_VERSION@|0.0.0|g" \
    "$root/src/ui/tillmesh.rc.in" >"$rc"
if grep -q '@[A-Z_]*@' "$rc"; then
    echo "windows_syntax_check: unknown placeholder in tillmesh.rc.in: $(grep -o '@[A-Z_]*@' "$rc" | head -1)" >&2
    failed=$((failed + 1))
elif ! "$windres" --preprocessor="${compiler%g++-posix}gcc-posix" --preprocessor-arg=-E \
        --preprocessor-arg=-xc-header --preprocessor-arg=-DRC_INVOKED \
        -DTILLMESH_EMBED_MANIFEST -i "$rc" -O coff -o "$work/tillmesh.res"; then
    echo "FAILED: src/ui/tillmesh.rc.in" >&2
    failed=$((failed + 1))
fi

if [ "$failed" -ne 0 ]; then
    echo "windows_syntax_check: $failed of $((count + 1)) files do not compile for Windows" >&2
    exit 1
fi
echo "windows_syntax_check: $count sources and the resource script compile for Windows"
