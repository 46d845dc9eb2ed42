#!/usr/bin/env bash
# The installed program, started from "/" as a desktop menu may start it, plays
# the alert sound installed with it: the build is installed into a temporary
# prefix whose share directory is among the XDG data directories, and the
# program runs in a network namespace with only an idle loopback, on a virtual
# display, with the sound device writing to a file. "Active Alert After" is
# set to 10 with the arrow keys and the count does not wait for a download;
# the tenth idle second must play the sound.
# usage: installed-sound.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/tools/test-lib.sh
source "$here/../tools/test-lib.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: needs root for a network namespace"
    exit 77
fi
if [ -e /alert.wav ]; then
    echo "SKIP: /alert.wav exists, so the working directory's sound would be played"
    exit 77
fi

tmp=$(mktemp -d /tmp/dunvelo-sound.XXXXXX)
ns="dvsound-$$"
pids=()
cleanup() {
    local status=$?
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
    ip netns del "$ns" 2>/dev/null || true
    [ $status -eq 0 ] || show_logs "$tmp" install.log program.log wm.log
    rm -rf "$tmp"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 ||
    fail "cmake --install into a temporary prefix failed"
sound=$tmp/prefix/share/dunvelo/alert.wav
[ -f "$sound" ] || fail "no alert sound at share/dunvelo/alert.wav in the prefix"
expected=$(sox "$sound" -t raw -e signed -b 16 -L - | od -An -v -tx1 | tr -d ' \n')
[ -n "$expected" ] || fail "sox read nothing from the installed sound"

private_home "$tmp"
export XDG_DATA_HOME="$HOME/.local/share" XDG_DATA_DIRS="$tmp/prefix/share"
# Buses that lead nowhere: "Shutdown" stays unticked, and the notification
# that cannot be shown only adds a line to the log.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$tmp/no-system-bus"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$tmp/no-session-bus"
cat >"$tmp/asound.conf" <<CONF
pcm.!default { type file file "$tmp/out.raw" format "raw" slave.pcm { type null } }
CONF
export ALSA_CONFIG_PATH="$tmp/asound.conf"

ip netns add "$ns"
ip -n "$ns" link set lo up

start_xvfb "$tmp" xvfb_pid
pids+=("$xvfb_pid")
start_openbox "$tmp" wm_pid
pids+=("$wm_pid")

# --no-wait: the idle loopback counts from Start; no download ever comes.
(cd / && exec ip netns exec "$ns" env QT_QPA_PLATFORM=xcb "$tmp/prefix/bin/dunvelo" --no-wait) \
    >"$tmp/program.log" 2>&1 &
pids+=($!)
windows=$(timeout 20 xdotool search --sync --onlyvisible --name '^dunvelo$') ||
    fail "no dunvelo window"
wid=${windows%%$'\n'*}
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.2; }

# Start (Button1); the first pass makes the loopback current.
click 472 352
# "Active Alert After" from 100 down to 10 with the arrow keys.
click 165 362
xdotool key --window "$wid" --delay 15 --repeat 90 Down

played() { [ -s "$tmp/out.raw" ] && [ "$(stat -c %s "$tmp/out.raw")" -ge $((${#expected} / 2)) ]; }
wait_for 400 played || fail "no alert sound within 40 s of Start"
# The file plugin writes each sound anew; let the one in progress end.
sleep 0.5
got=$(od -An -v -tx1 "$tmp/out.raw" | tr -d ' \n')
[ "$got" = "$expected" ] ||
    fail "the device got $((${#got} / 2)) bytes that are not the installed sound's $((${#expected} / 2))"
echo "PASS: started from /, the installed dunvelo played share/dunvelo/alert.wav at the alert"
