#!/usr/bin/env bash
# Installs the build into a staging root and checks what desktops and software
# centres read: the program, the desktop entry, the metainfo and the icons; and
# the alert sound.
# Usage: check-install.sh BUILD_DIR APP_ID FILE_VERSION PRODUCT_VERSION
set -euo pipefail
build=$1 id=$2 file_version=$3 product_version=$4

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
usr=$tmp/root/usr
desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml

[ -x "$usr/bin/dunvelo" ] || fail "no program at usr/bin/dunvelo"
[ -f "$desktop" ] || fail "no desktop entry at ${desktop#"$tmp/root"}"
[ -f "$metainfo" ] || fail "no metainfo at ${metainfo#"$tmp/root"}"

svg=$usr/share/icons/hicolor/scalable/apps/dunvelo.svg
[ -f "$svg" ] || fail "no scalable icon"
file -b "$svg" | grep -q 'SVG' || fail "scalable icon is not SVG: $(file -b "$svg")"
for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/dunvelo.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    file -b "$png" | grep -q "PNG image data, $size x $size," ||
        fail "${size}x${size} icon is $(file -b "$png")"
done

# The alert sound, where the XDG data directories lead the program.
sound=$usr/share/dunvelo/alert.wav
[ -f "$sound" ] || fail "no alert sound at usr/share/dunvelo/alert.wav"
kind=$(file -b "$sound")
[[ $kind == "RIFF (little-endian) data, WAVE audio, Microsoft PCM, 16 bit,"* ]] ||
    fail "the alert sound is $kind"

# The validators' findings (warnings and hints too) fail the test.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net --pedantic "$metainfo" >"$tmp/as.log" 2>&1 ||
    { cat "$tmp/as.log" >&2; fail "appstreamcli validate"; }
# The tree check ties the metainfo to its desktop entry and icon.
appstreamcli validate-tree --no-net "$tmp/root" >"$tmp/tree.log" 2>&1 ||
    { cat "$tmp/tree.log" >&2; fail "appstreamcli validate-tree"; }

# The entry starts the installed program and carries the version record.
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Name)" = dunvelo ] || fail "Name=$(key Name)"
[ "$(key Comment)" = "Monitor Download." ] || fail "Comment=$(key Comment)"
[ "$(key Exec)" = dunvelo ] || fail "Exec=$(key Exec)"
[ "$(key Icon)" = dunvelo ] || fail "Icon=$(key Icon)"
[ "$(key X-Dunvelo-FileVersion)" = "$file_version" ] ||
    fail "X-Dunvelo-FileVersion=$(key X-Dunvelo-FileVersion)"
[ "$(key X-Dunvelo-ProductVersion)" = "$product_version" ] ||
    fail "X-Dunvelo-ProductVersion=$(key X-Dunvelo-ProductVersion)"

# What a software centre reads back from the metainfo.
/usr/bin/python3 - "$metainfo" "$id" "$product_version" "$file_version" <<'PY' ||
import sys
import xml.etree.ElementTree as ET
path, app_id, product_version, file_version = sys.argv[1:]
root = ET.parse(path).getroot()
problems = []
def expect(what, got, want):
    if got != want:
        problems.append(f"{what}: {got!r}, expected {want!r}")
expect("id", root.findtext("id"), app_id)
expect("launchable", root.findtext("launchable"), app_id + ".desktop")
expect("binary", root.findtext("provides/binary"), "dunvelo")
expect("project_license", root.findtext("project_license"), "MIT")
releases = [r.get("version") for r in root.findall("releases/release")]
expect("releases", releases, [product_version])
custom = {v.get("key"): v.text for v in root.findall("custom/value")}
expect("file version", custom.get("X-Dunvelo-FileVersion"), file_version)
if root.find("content_rating") is None:
    problems.append("no content_rating")
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
    fail "metainfo contents"

echo "install tree, desktop entry, metainfo, icons and alert sound are valid"
