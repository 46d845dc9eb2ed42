#!/usr/bin/env bash
# Builds SettingsWindowsCheck.cpp with the settings and the command line for
# Windows with MinGW-w64 (warnings as errors): for 32 bits, as the program
# ships, and for 64 bits, which runs under Wine in a fresh prefix of its own
# (the machines that run the tests cannot start 32-bit programs; the code is
# the same). Skips (77) after the builds when Wine is not installed.
# Usage: windows-settings.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1 build=$2
tmp=$(mktemp -d)
cleanup() {
    # Only this prefix's server; wine itself leaves it running for a while.
    [ ! -d "$tmp/prefix" ] || WINEPREFIX=$tmp/prefix wineserver -k 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for arch in i686 x86_64; do
    compiler=$arch-w64-mingw32-g++
    command -v "$compiler" >/dev/null || fail "no $compiler (g++-mingw-w64-${arch/_/-})"
    "$compiler" -std=c++20 -Wall -Wextra -Wpedantic -Werror -O1 -static \
        -isystem "$build/cli11/include" -I "$build/generated" -I "$source/watch" -I "$source/app" \
        "$source/tests/watch/SettingsWindowsCheck.cpp" "$source/watch/Settings.cpp" \
        "$source/watch/SettingsFile_windows.cpp" "$source/app/CommandLine.cpp" \
        "$source/app/StartSettings.cpp" -o "$tmp/check-$arch.exe" 2>"$tmp/build.log" ||
        { cat "$tmp/build.log" >&2; fail "the $arch Windows build failed"; }
    [ ! -s "$tmp/build.log" ] || { cat "$tmp/build.log" >&2; fail "the $arch Windows build warned"; }
done

# Debian's wine wrapper picks the 32-bit loader whenever wine32 is installed;
# the 64-bit check needs the 64-bit one.
wine64=/usr/lib/wine/wine64
if [ ! -x "$wine64" ]; then
    echo "built for Windows; the 64-bit Wine (wine64) is not installed, so it does not run" >&2
    exit 77
fi
WINEPREFIX=$tmp/prefix WINEARCH=win64 WINEDEBUG=-all WINELOADER=$wine64 \
    "$wine64" "$tmp/check-x86_64.exe" >"$tmp/run.log" 2>&1 ||
    { cat "$tmp/run.log" >&2; fail "the checks failed under Wine"; }
grep -q '^0 failed' "$tmp/run.log" || { cat "$tmp/run.log" >&2; fail "no result from the checks"; }
cat "$tmp/run.log"
