#!/usr/bin/env bash
# Builds the .deb with cpack, installs it on this machine with apt, starts the
# installed program on a virtual display, checks that its window appears,
# closes it, and removes the package again on every path.
# Usage: check-deb.sh BUILD_DIR APP_ID PRODUCT_VERSION
# Exits 77 (skipped) when not root or when dunvelo is already installed here.
set -euo pipefail
build=$(cd "$1" && pwd) id=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/tools/test-lib.sh
source "$here/../tools/test-lib.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' dunvelo 2>/dev/null | grep -q 'install ok installed'; then
    echo "SKIP: a dunvelo package is already installed here; leaving it alone"
    exit 77
fi

tmp=$(mktemp -d)
installed=0 xvfb_pid='' wm_pid='' app_pid=''
cleanup() {
    local status=$?
    stop "$app_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    if [ "$installed" = 1 ]; then
        dpkg -r dunvelo >/dev/null 2>&1 || echo "WARNING: dpkg -r dunvelo failed" >&2
    fi
    [ $status -eq 0 ] || show_logs "$tmp" app.log wm.log xvfb.log
    rm -rf "$tmp"
}
trap cleanup EXIT

# The package.
(cd "$build" && cpack -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
deb=$tmp/pkg/dunvelo_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$tmp/pkg")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dunvelo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
# Fields are read whole: with pipefail, a reader that stops early (head,
# grep -q) can fail the pipeline through SIGPIPE.
maintainer=$(field Maintainer)
[[ $maintainer == "dunvelo developers <"* ]] || fail "Maintainer: $maintainer"
description=$(field Description)
[ "${description%%$'\n'*}" = 'Monitor Download.' ] || fail "Description: $description"
# Dependencies found from the program's libraries, and the platform plugins.
depends=$(field Depends)
for dep in libqt6widgets6 libc6 qt6-qpa-plugins qt6-wayland; do
    grep -q "\(^\|, \)$dep\( \|,\|$\)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in ./usr/bin/dunvelo ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/dunvelo.svg \
    ./usr/share/icons/hicolor/48x48/apps/dunvelo.png ./usr/share/dunvelo/alert.wav; do
    grep -qxF "$path" <<<"$contents" || fail "package lacks $path"
done

# Installed the way a user would.
installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" \
    >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get install failed"; }
[ -x /usr/bin/dunvelo ] || fail "no /usr/bin/dunvelo after installing"
desktop-file-validate "/usr/share/applications/$id.desktop" ||
    fail "installed desktop entry is not valid"

# A virtual display with a window manager, so the window can be closed the way
# a user closes it.
private_home "$tmp"
export QT_QPA_PLATFORM=xcb
# A bus address that leads nowhere, so nothing starts a session bus of its own.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-bus
unset WAYLAND_DISPLAY
start_xvfb "$tmp" xvfb_pid

cat >"$tmp/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
XML
start_openbox "$tmp" wm_pid "$tmp/rc.xml"

# The installed program, started as the desktop entry starts it.
(cd "$tmp/home" && exec /usr/bin/dunvelo) >"$tmp/app.log" 2>&1 &
app_pid=$!
# Visible windows only: Qt's unmapped client-leader window bears the same name.
windows=$(timeout 30 xdotool search --sync --onlyvisible --name '^dunvelo$') || true
wid=${windows%%$'\n'*}
[ -n "$wid" ] || fail "no window titled \"dunvelo\" within 30 s"
owner=$(xdotool getwindowpid "$wid" 2>/dev/null || true)
[ "$owner" = "$app_pid" ] || fail "window $wid belongs to pid '$owner', not to dunvelo ($app_pid)"

# Closed with the window manager's close key; the program must end by itself.
timeout 10 xdotool windowactivate --sync "$wid" key --clearmodifiers alt+F4 ||
    fail "could not activate the window and press Alt+F4"
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "dunvelo still runs 10 s after its window was closed"
rc=0
wait "$app_pid" || rc=$?
app_pid=''
[ "$rc" -eq 0 ] || fail "dunvelo ended with status $rc after its window was closed"

# Removed again; nothing of it stays behind.
dpkg -r dunvelo >"$tmp/remove.log" 2>&1 || { cat "$tmp/remove.log" >&2; fail "dpkg -r failed"; }
installed=0
[ ! -e /usr/bin/dunvelo ] || fail "/usr/bin/dunvelo still there after dpkg -r"
[ ! -e "/usr/share/applications/$id.desktop" ] || fail "desktop entry still there after dpkg -r"

echo "package built, installed, window shown and closed, package removed"
