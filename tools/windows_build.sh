#!/usr/bin/env bash
# Builds Tillmesh as a Windows program on Debian 12 and tests it under Wine.
#
#   tools/windows_build.sh          (tools/dev.sh windows installs the packages, then runs this)
#   tools/windows_build.sh deps     only step 1
#   tools/windows_build.sh test [<ctest argument>...]   steps 1 to 3, e.g. test -R test_window
#   tools/windows_build.sh zip-window   step 5 again, on the zip there is
#
# 1. The libraries for Windows: Qt (qtbase, the host Qt's version), OpenSSL and zlib, built with
#    Debian's MinGW-w64 compilers from Debian's own source packages (fetched with apt-get source
#    through a deb-src list of our own for the host's Debian mirror). They go into one prefix in
#    ${XDG_CACHE_HOME:-~/.cache}/tillmesh/, named after a key over the source versions, the
#    patches applied, the configure lines and the toolchain file; a prefix whose key matches is
#    reused, stale ones are removed. "deps" stops here.
# 2. The program, the tools and every test as Windows programs in build-windows/.
# 3. The whole suite under Wine (CTest with the crossing emulator tools/wine_test.sh).
# 4. build-windows/tillmesh-windows-x64.zip from `cmake --install`: tillmesh.exe, every DLL it and
#    its plugins need (Qt, OpenSSL, zlib, the MinGW runtime), Qt's plugins, German translations.
# 5. The unpacked zip draws the window's pages with Qt's Windows platform under Wine on an Xvfb
#    display: build-windows/windows-platform-<page>.png.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${TILLMESH_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tillmesh"
build="$root/build-windows"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
mingw=x86_64-w64-mingw32

say() { echo "== $(date -u +%H:%M:%S) $*"; }

# --- Debian source packages -------------------------------------------------------------------

# The host's Debian mirror (the first deb line or deb822 URIs of the main archive) and release.
debian_mirror() {
    local uri
    uri="$(grep -hsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
        /etc/apt/sources.list.d/*.sources \
        | sed -E 's/^URIs:[[:space:]]*//; s/^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?//' \
        | awk '{print $1}' | grep -E '/debian/?$' | head -n1 || true)"
    echo "${uri:-http://deb.debian.org/debian}"
}

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
apt_dir="$cache/apt"
apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)" -qq)

apt_sources_update() {
    mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    local mirror
    mirror="$(debian_mirror)"
    printf 'deb-src %s %s main\ndeb-src %s %s-updates main\n' \
        "$mirror" "$codename" "$mirror" "$codename" >"$apt_dir/sources.list"
    apt-get "${apt_options[@]}" update
}

# The version of <source> to build: the host's own (qt6-base matches the host Qt, whose moc, rcc
# and uic build for Windows too) when the mirror still has it, else the mirror's newest.
source_version() { # <source package> [<host binary package>]
    local wanted="" available
    [ -n "${2:-}" ] && wanted="$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)"
    available="$(apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p')"
    if [ -n "$wanted" ] && grep -qxF "$wanted" <<<"$available"; then
        echo "$wanted"
    else
        sort -V <<<"$available" | tail -n1
    fi
}

# Unpacks <source>=<version> into $cache/src/<source>-<version> without Debian's patches.
fetch_source() { # <source> <version>
    local dir="$cache/src/$1-${2#*:}"
    if [ ! -f "$dir/.unpacked" ]; then
        rm -rf "$dir"
        mkdir -p "$cache/src/download"
        (cd "$cache/src/download" && apt-get "${apt_options[@]}" source --download-only "$1=$2")
        local dsc
        dsc="$(ls "$cache/src/download/$1_${2#*:}.dsc")"
        # apt has checked the files against the archive's signed index.
        dpkg-source --skip-patches -x "$dsc" "$dir" >"$cache/src/download/unpack.log" 2>&1 \
            || { cat "$cache/src/download/unpack.log" >&2; exit 1; }
        touch "$dir/.unpacked"
    fi
    echo "$dir"
}

# --- The libraries for Windows ------------------------------------------------------------------

# Debian's security fixes for qtbase (debian/patches/cve-*; the package's other patches are for
# Debian's own build and are left out), then our own fixes of Qt (tools/qt_patches/*.patch).
qt_patches() { # <qt source dir>
    grep -E '^cve-' "$1/debian/patches/series" | sed "s|^|$1/debian/patches/|"
    ls "$root"/tools/qt_patches/*.patch
}

# Qt as small as the program allows: the modules Core, Gui, Widgets, Network, Test; the Windows
# platform plugin, the offscreen one for the tests, the Windows and Fusion styles, the ico image
# plugin (the window icon), OpenSSL as the TLS backend (the tests' HTTPS servers run in the same
# process as the client; Qt 6.4's Schannel backend cannot serve there). The host's moc, rcc and
# uic are used. Debian's tarball has no src/3rdparty/wintab, hence no tablet events.
qt_configure=(
    -release -shared -xplatform win32-g++ -qt-host-path /usr
    -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -no-zstd -no-glib -no-libjpeg -no-gif
    -qt-zlib -qt-pcre -qt-libpng -qt-harfbuzz -qt-freetype -qt-doubleconversion
    -openssl-linked -no-schannel
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent -no-feature-vulkan)
qt_cmake=(-G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
openssl_configure=(mingw64 "--cross-compile-prefix=$mingw-" CC=gcc-posix CXX=g++-posix
    shared no-tests no-legacy --libdir=lib)

deps_key() { # <qt version> <openssl version> <zlib version> <qt source dir>
    {
        echo "qt6-base $1 / openssl $2 / zlib $3"
        printf '%s\n' "${qt_configure[@]}" "${qt_cmake[@]}" "${openssl_configure[@]}"
        local patch
        for patch in $(qt_patches "$4"); do sha256sum <"$patch"; done
        cat "$toolchain"
    } | sha256sum | cut -c1-16
}

# zlib as a static library (only the tools link it; Debian's tarball has no win32 folder).
build_zlib() { # <source dir> <prefix> <work dir>
    rm -rf "$3" && cp -a "$1" "$3"
    (cd "$3" && CHOST="$mingw" CC="$mingw-gcc-posix" AR="$mingw-ar" RANLIB="$mingw-ranlib" \
        ./configure --static --prefix="$2" && make -j"$jobs" libz.a && make install) \
        >"$3.log" 2>&1 || { tail -n 40 "$3.log"; exit 1; }
}

build_openssl() { # <source dir> <prefix> <work dir>
    rm -rf "$3" && mkdir -p "$3"
    (cd "$3" && "$1/Configure" "${openssl_configure[@]}" --prefix="$2" && make -j"$jobs" build_sw \
        && make install_sw) >"$3.log" 2>&1 || { tail -n 40 "$3.log"; exit 1; }
}

build_qt() { # <source dir> <prefix> <work dir>
    rm -rf "$3" && cp -a "$1" "$3.src" && mkdir -p "$3"
    local patch
    for patch in $(qt_patches "$1"); do patch -d "$3.src" -p1 -s <"$patch"; done
    (cd "$3" && "$3.src/configure" -prefix "$2" "${qt_configure[@]}" -- "${qt_cmake[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTILLMESH_WINDOWS_PREFIXES="$2" -DOPENSSL_ROOT_DIR="$2" \
        >"$3/configure.log" 2>&1 || { tail -n 40 "$3/configure.log"; exit 1; })
    cmake --build "$3" --parallel "$jobs" >"$3/build.log" 2>&1 || { tail -n 40 "$3/build.log"; exit 1; }
    cmake --install "$3" >/dev/null
    rm -rf "$3.src"
}

# Sets $deps to the prefix of the libraries for Windows, building it when no prefix has the key.
prepare_deps() {
    apt_sources_update
    local qt_version openssl_version zlib_version qt_source key
    qt_version="$(source_version qt6-base qt6-base-dev)"
    openssl_version="$(source_version openssl)"
    zlib_version="$(source_version zlib zlib1g-dev)"
    qt_source="$(fetch_source qt6-base "$qt_version")"
    key="$(deps_key "$qt_version" "$openssl_version" "$zlib_version" "$qt_source")"
    deps="$cache/windows-x64-$key"
    if [ -f "$deps/.complete" ]; then
        say "Qt $qt_version, OpenSSL $openssl_version, zlib $zlib_version for Windows: cached in $deps"
    else
        build_deps "$qt_version" "$openssl_version" "$zlib_version" "$qt_source"
    fi
    # Qt's German translation of its own texts: the .qm files are the same on every platform, so
    # the host's (qt6-translations-l10n) serve; qttranslations is a source package of its own.
    mkdir -p "$deps/translations"
    cp -u /usr/share/qt6/translations/qtbase_de.qm "$deps/translations/"
}

build_deps() { # <qt version> <openssl version> <zlib version> <qt source dir>
    local qt_version="$1" openssl_version="$2" zlib_version="$3" qt_source="$4"
    local stale
    for stale in "$cache"/windows-x64-*; do [ -d "$stale" ] && rm -rf "$stale"; done
    local work="$cache/work"
    rm -rf "$work" && mkdir -p "$work"
    say "zlib $zlib_version for Windows"
    build_zlib "$(fetch_source zlib "$zlib_version")" "$deps" "$work/zlib"
    say "OpenSSL $openssl_version for Windows"
    build_openssl "$(fetch_source openssl "$openssl_version")" "$deps" "$work/openssl"
    say "Qt $qt_version for Windows (qtbase; the longest step)"
    build_qt "$qt_source" "$deps" "$work/qt"
    rm -rf "$work"
    touch "$deps/.complete"
    # Only qtbase's unpacked source stays (its patches are part of the key); the rest is fetched
    # again when a new key needs it.
    rm -rf "$cache/src/download" "$cache/src/"*.orig.* "$cache/src/"*.dsc "$cache/src/"*.debian.tar.* \
        "$cache/src/openssl-"* "$cache/src/zlib-"*
}


# --- The program, the tools and the tests for Windows -------------------------------------------

# nlohmann's headers (platform-independent) through a prefix of their own, so that the cross
# build never searches the host's /usr/include.
prepare_nlohmann() {
    local prefix="$build/nlohmann"
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    # With their times kept: a new copy would rebuild every source that includes them.
    cp -a /usr/include/nlohmann "$prefix/include/"
    cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

build_project() {
    prepare_nlohmann
    # A build configured against another prefix (its key changed) starts afresh: CMake's cache
    # still names the old prefix's paths.
    if [ -f "$build/CMakeCache.txt" ] && [ "$(cat "$build/deps-prefix.txt" 2>/dev/null)" != "$deps" ]; then
        rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
    fi
    echo "$deps" >"$build/deps-prefix.txt"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLMESH_WERROR=ON \
        -DTILLMESH_BUILD_BENCH=OFF -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DTILLMESH_WINDOWS_PREFIXES="$deps;$build/nlohmann" -DOPENSSL_ROOT_DIR="$deps" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DTILLMESH_QT_TRANSLATIONS_DIR=/usr/share/qt6/translations \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tools/wine_test.sh;$build" >/dev/null
    cmake --build "$build" --parallel "$jobs"
}

# --- Wine ---------------------------------------------------------------------------------------

winepath_of() { echo "Z:${1//\//\\}"; }

# The build's Wine prefix: Windows' environment for the tests (HKCU\Environment), the fonts of
# the offscreen platform (DejaVu and Noto's emoji, as on Linux), /tmp and the top folder of the
# clone reachable on drive C: (Linux paths compiled into the tests, such as the source folder,
# resolve on the current drive). Wine itself is shown the host's DejaVu fonts only
# (build-windows/wine-fonts.conf, also for every test program through tools/wine_test.sh): the
# offscreen platform reads its font folder itself, and Qt's real Windows platform (step 5) must
# not meet the host's bitmap emoji font, which Wine's GDI gives glyph metrics hundreds of times too
# large (the window came out 524287 pixels wide). Wine registers every host font it has seen in
# the prefix's registry and loads it from there again, so a prefix made before that is made anew.
wine_fonts_conf() {
    cat <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/truetype/liberation2</dir><cachedir>$build/wine-font-cache</cachedir></fontconfig>
CONF
}

# The fonts a Windows has, or metric-compatible stand-ins, in the prefix. Debian's Wine 8 looks
# for its own fonts (Tahoma, Wine's stand-in for the one behind "MS Shell Dlg", Qt's default font
# here) at Z:\usr\share\wine\../fonts, a name with a '/' in it that is never found: without
# them Qt took the first family it knew ("DejaVu Math TeX Gyre", whose tall lines left every line
# edit's text outside the field). They go into C:\windows\Fonts as on a Windows; Liberation's
# fonts stand in for Arial, Times New Roman and Courier New under those names.
windows_fonts() {
    local font pair
    for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf; do
        [ -f "$font" ] || { echo "$font is missing (package fonts-wine)" >&2; return 1; }
        cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/" || return 1
    done
    for pair in "Arial=Liberation Sans" "Times New Roman=Liberation Serif" "Courier New=Liberation Mono"; do
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "${pair%%=*}" /d "${pair#*=}" /f \
            </dev/null >/dev/null 2>&1 || { echo "wine cannot set the font ${pair%%=*} in $WINEPREFIX" >&2; return 1; }
    done
}

prepare_wine() {
    export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
    export FONTCONFIG_FILE="$build/wine-fonts.conf"
    wine_fonts_conf >"$FONTCONFIG_FILE" || return 1
    local runtime
    runtime="$(dirname "$("$mingw-g++-posix" -print-file-name=libstdc++-6.dll)")"
    printf '%s;%s;%s' "$(winepath_of "$deps/bin")" "$(winepath_of "$runtime")" \
        "$(winepath_of "/usr/$mingw/lib")" >"$build/wine-path.txt"
    mkdir -p "$build/fonts"
    ln -sf /usr/share/fonts/truetype/dejavu/*.ttf "$build/fonts/"
    [ -f /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf ] \
        && ln -sf /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf "$build/fonts/"
    # wineserver and the desktop process live on after the first program; started here with
    # their output on /dev/null, they do not hold CTest's output pipe open.
    # Called where a failing command does not end the script (run_suite || ...): every step
    # that the suite needs says so itself.
    if [ ! -f "$WINEPREFIX/.tillmesh-fonts" ]; then
        stop_wine
        rm -rf "$WINEPREFIX" || return 1
    fi
    mkdir -p "$WINEPREFIX" || return 1
    # (It refuses when the prefix's server already runs: then that one serves. What the suite
    # needs from it, the steps below check.)
    wineserver -p </dev/null >/dev/null 2>&1 || true
    if [ ! -f "$WINEPREFIX/.tillmesh-fonts" ]; then
        # On a busy machine wineboot can report a failure (a step of its set-up timed out) and
        # still leave a prefix that serves; what the suite needs is checked after it.
        local boot=0
        wineboot -i </dev/null >/dev/null 2>&1 || boot=$?
        if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then # (the registry is written later)
            echo "wineboot (exit code $boot) made no prefix in $WINEPREFIX" >&2
            return 1
        fi
        [ "$boot" -eq 0 ] || echo "note: wineboot ended with exit code $boot; the prefix is there" >&2
        windows_fonts || return 1
        touch "$WINEPREFIX/.tillmesh-fonts" || return 1
    fi
    local top
    for top in tmp "$(cut -d/ -f2 <<<"$root")"; do
        [ -e "$WINEPREFIX/drive_c/$top" ] || ln -s "/$top" "$WINEPREFIX/drive_c/$top" || return 1
    done
    local name value
    while read -r name value; do
        wine reg add 'HKCU\Environment' /v "$name" /d "$value" /f </dev/null >/dev/null 2>&1 \
            || { echo "wine cannot set $name in $WINEPREFIX" >&2; return 1; }
    done <<ENV
QT_QPA_PLATFORM offscreen
QT_FORCE_STDERR_LOGGING 1
QT_QPA_FONTDIR $(winepath_of "$build/fonts")
QT_PLUGIN_PATH $(winepath_of "$deps/plugins")
ENV
    # Wine's import of the root certificates, done once and then held open, so that a test
    # process that ends during it cannot leave the others waiting (tools/wine_root_store_keeper.cpp).
    local ready="$WINEPREFIX/root-store-kept" log="$build/root-store-keeper.log" keeper
    rm -f "$ready"
    WINEPATH="$(cat "$build/wine-path.txt")" wine "$build/wine_root_store_keeper.exe" "$(winepath_of "$ready")" \
        </dev/null >/dev/null 2>"$log" &
    keeper=$!
    until [ -f "$ready" ]; do
        kill -0 "$keeper" 2>/dev/null || { echo "the root store keeper ended: $(cat "$log")" >&2; return 1; }
        sleep 0.2
    done
}

# Ends the prefix's Wine session and waits until its server is gone, so that the next program
# does not join a session that is ending.
stop_wine() {
    WINEPREFIX="$build/wine" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$build/wine" wineserver -w >/dev/null 2>&1 || true
}

run_suite() { # [<ctest argument>...]
    prepare_wine || return 1
    trap stop_wine EXIT
    local status=0
    ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@" || status=$?
    stop_wine
    return "$status"
}

# --- The zip ------------------------------------------------------------------------------------

package() {
    local stage="$build/package"
    rm -rf "$stage" "$build/tillmesh-windows-x64.zip"
    cmake --install "$build" --prefix "$stage/tillmesh" >/dev/null
    # Without their symbols (Debian's MinGW runtime DLLs carry them).
    find "$stage" \( -name '*.dll' -o -name '*.exe' \) -exec "$mingw-strip" --strip-unneeded {} +
    (cd "$stage" && cmake -E tar cf "$build/tillmesh-windows-x64.zip" --format=zip tillmesh)
    say "$(du -k "$build/tillmesh-windows-x64.zip" | cut -f1) kB: $build/tillmesh-windows-x64.zip"
}

# --- The zip on Windows' own platform -----------------------------------------------------------

# The unpacked zip draws the window's pages with Qt's Windows platform (the suite draws with the
# offscreen one) on an X server of its own: window_screenshot.exe, put beside tillmesh.exe, loads
# the zip's DLLs and plugins (only Qt6Test.dll comes from the Qt build) and writes
# build-windows/windows-platform-<page>.png, the window's size (no larger than the display). Wine
# shows it the suite prefix's fonts (DejaVu only, see prepare_wine).
png_size() { # <png file>: "<width> <height>" from its header
    od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}

check_zip_window() {
    local check="$build/zip-check" xvfb display status=0
    [ -f "$build/wine/.tillmesh-fonts" ] && [ -f "$build/wine-fonts.conf" ] \
        || { echo "no Wine prefix of the suite's (windows_build.sh test makes it)" >&2; return 1; }
    rm -rf "$check" && mkdir -p "$check" || return 1
    (cd "$check" && cmake -E tar xf "$build/tillmesh-windows-x64.zip") || return 1
    cp "$build/window_screenshot.exe" "$check/tillmesh/" || return 1
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$check/display" </dev/null >"$check/xvfb.log" 2>&1 &
    xvfb=$!
    until [ -s "$check/display" ]; do
        kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start: $(cat "$check/xvfb.log")" >&2; return 1; }
        sleep 0.1
    done
    display=":$(head -n1 "$check/display")"
    stop_wine # a Wine session of its own, whose desktop is on that display
    (
        export DISPLAY="$display" WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
        export FONTCONFIG_FILE="$build/wine-fonts.conf" WINEPATH="$(winepath_of "$deps/bin")"
        # One session for all pages: a server that stays (an ending session's server, desktop
        # and consoles are not what a page starts in).
        wineserver -p </dev/null >/dev/null 2>&1 || true
        # The plugins are the zip's own (the suite's prefix names the Qt build's).
        wine reg delete 'HKCU\Environment' /v QT_PLUGIN_PATH /f </dev/null >/dev/null 2>&1
        cd "$check/tillmesh" || exit 1
        for page in sync settings serverlist; do
            png="$build/windows-platform-$page.png"
            rm -f "$png"
            # Wine's own errors in the page's log, which a failure shows.
            if ! WINEDEBUG=-all,err+all wine ./window_screenshot.exe "$(winepath_of "$png")" de "$page" \
                -platform windows </dev/null >"$check/$page.log" 2>&1 || [ ! -s "$png" ]; then
                echo "the $page page did not draw on the Windows platform:" >&2
                tail -n 40 "$check/$page.log" >&2
                exit 1
            fi
            read -r width height < <(png_size "$png")
            if [ "$width" -gt 1600 ] || [ "$height" -gt 900 ]; then
                echo "the $page page is ${width}x${height} pixels on a 1600x900 display" >&2
                exit 1
            fi
        done
    ) || status=1
    stop_wine
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    return "$status"
}

main() {
    prepare_deps
    case "${1:-}" in
    deps) return 0 ;;
    zip-window) # only step 5, on the zip there is
        check_zip_window
        return
        ;;
    test) # build, then only the tests under Wine, with CTest's arguments (-R name, --repeat ...)
        shift
        build_project
        run_suite "$@"
        return
        ;;
    esac
    say "The program, the tools and the tests for Windows"
    build_project
    say "The tests under Wine"
    local suite_status=0
    run_suite || suite_status=$?
    say "The zip"
    package
    say "The zip's window on Windows' own platform (Xvfb)"
    local window_status=0
    check_zip_window || window_status=$?
    [ "$suite_status" -ne 0 ] && return "$suite_status"
    return "$window_status"
}

# On one line: bash reads a script while it runs it, so an edit of this file during a run
# cannot change what the run does after main.
main "$@"; exit $?
