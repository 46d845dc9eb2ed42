#!/usr/bin/env bash
# The manual page: groff and man find nothing to warn about, it renders within
# 80 columns, it documents every option the program's --help lists and carries
# the program's version, and cmake --install puts it where man looks.
# Usage: man-page.sh BUILD_DIR SOURCE_DIR PRODUCT_VERSION
set -euo pipefail
build=$1 source=$2 version=$3
page=$source/packaging/dunvelo.1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every warning groff has, as errors of this test.
groff -man -ww -z "$page" 2>"$tmp/groff.log" || fail "groff failed: $(cat "$tmp/groff.log")"
[ ! -s "$tmp/groff.log" ] || fail "groff warns: $(cat "$tmp/groff.log")"
MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$tmp/page.txt" 2>"$tmp/man.log" ||
    fail "man failed: $(cat "$tmp/man.log")"
[ ! -s "$tmp/man.log" ] || fail "man warns: $(cat "$tmp/man.log")"

# Counted in characters (the page has curly quotes), as bash does in a UTF-8 locale.
while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "a line wider than 80 columns: $line"
done <"$tmp/page.txt"

# The options as the program lists them, each in the page.
env -u DISPLAY -u WAYLAND_DISPLAY "$build/app/dunvelo" --help >"$tmp/help.txt" ||
    fail "dunvelo --help failed"
options=$(grep -oE -- '--[a-z][a-z-]+' "$tmp/help.txt" | sort -u)
[ "$(echo "$options" | wc -l)" -ge 10 ] || fail "too few options in --help: $options"
for option in $options; do
    grep -qE -- "^ +$option( |,|$)|, $option( |$)" "$tmp/page.txt" ||
        fail "$option is in --help but has no entry in the manual page"
done

head -n 3 "$page" | grep -q "^\.TH DUNVELO 1 [0-9-]* \"dunvelo $version\"" ||
    fail "the .TH line does not carry version $version"

DESTDIR=$tmp/root cmake --install "$build" --prefix /usr >"$tmp/install.log" ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
installed=$tmp/root/usr/share/man/man1/dunvelo.1
[ -f "$installed" ] || fail "no manual page at usr/share/man/man1/dunvelo.1"
cmp -s "$installed" "$page" || fail "the installed page differs from the source"
MANPATH=$tmp/root/usr/share/man man -w dunvelo | grep -qx "$installed" ||
    fail "man does not find the installed page"
echo "manual page checked: $(echo "$options" | wc -l) options"
