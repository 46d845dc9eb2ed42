#!/usr/bin/env bash
# The whole story as a user lives it, with real parts only.
#
# dunvelo runs in a network namespace of its own, joined by a veth pair to a
# second namespace that sends it a steady stream, on a virtual X display with a
# window manager, with the login manager mocked on a private system bus and the
# sound device writing to a file. The test drives the window with the mouse and
# keyboard at the form's coordinates: Start, pick the veth's address in the
# list, set "Active Alert After" to 10 with the arrow keys, tick "Shutdown".
# The threshold is 50 KB/s from the command line, and "Wait for download" is
# ticked as by default: the count begins once the stream has started.
# Mid-download a new interface appears (as a container or a VPN would add one):
# it must not take the watch. While the stream flows nothing may power off;
# after it stops, the tenth low update must play the alert sound and start the
# countdown (the events file says so, the window shows Cancel), and sixty
# seconds later the login manager is asked to power off, once, with the line
# that says so already in the events file. The settings changed in the window
# are kept; "Shutdown" is not.
#
# usage: download-story.sh PROGRAM ARTIFACT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/tools/test-lib.sh
source "$here/../tools/test-lib.sh"

program=$(realpath "$1")
artifacts=$(realpath -m "$2")
mkdir -p "$artifacts"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root for network namespaces"
  exit 77
fi

rt=$(mktemp -d /tmp/dunvelo-e2e.XXXXXX)
ns_app="dve2e-app-$$"
ns_peer="dve2e-peer-$$"
pids=()

cleanup() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}"; done
  ip netns del "$ns_app" 2>/dev/null || true
  ip netns del "$ns_peer" 2>/dev/null || true
  if [ $status -ne 0 ]; then
    show_logs "$rt" mock.log program.log
  fi
  rm -rf "$rt"
}
trap cleanup EXIT

private_home "$rt"

# The network: the program's namespace receives from the peer's.
ip netns add "$ns_app"
ip netns add "$ns_peer"
ip -n "$ns_app" link add veth-dl type veth peer name veth-src netns "$ns_peer"
ip -n "$ns_app" link set lo up
ip -n "$ns_app" addr add 10.231.0.1/24 dev veth-dl
ip -n "$ns_app" link set veth-dl up
ip -n "$ns_peer" link set lo up
ip -n "$ns_peer" addr add 10.231.0.2/24 dev veth-src
ip -n "$ns_peer" link set veth-src up

# The login manager, mocked on a private system bus.
start_private_bus system "$rt" bus_pid
pids+=("$bus_pid")
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$rt/system_bus_socket"
case "$DBUS_SYSTEM_BUS_ADDRESS" in "unix:path=$rt/"*) ;; *) fail "not our own bus" ;; esac
/usr/bin/python3 -m dbusmock --system -t logind -l "$rt/mock.log" &
pids+=($!)
has_logind() { has_owner "$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.login1; }
wait_for 100 has_logind || fail "the mocked login manager did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/no-session-bus"

# The sound device writes to a file.
cat >"$rt/asound.conf" <<CONF
pcm.!default { type file file "$rt/out.raw" format "raw" slave.pcm { type null } }
CONF
export ALSA_CONFIG_PATH="$rt/asound.conf"
mkdir -p "$rt/cwd"
sox -n -r 22050 -c 1 -b 16 "$rt/cwd/alert.wav" synth 0.3 sine 880
wav_bytes=$(sox "$rt/cwd/alert.wav" -t raw -e signed -b 16 -L - | wc -c)

# The display, with a window manager.
# Wide enough for the window with its detail view.
start_xvfb "$rt" xvfb_pid 1280x800
pids+=("$xvfb_pid")
start_openbox "$rt" wm_pid
pids+=("$wm_pid")

# Links go to the desktop's opener; this one only notes what it was given.
mkdir -p "$rt/bin"
cat >"$rt/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$*" >>"$rt/opened"
OPENER
chmod +x "$rt/bin/xdg-open"

# The program, in its namespace, started from the folder that holds alert.wav.
(cd "$rt/cwd" && exec ip netns exec "$ns_app" env QT_QPA_PLATFORM=xcb PATH="$rt/bin:$PATH" "$program" --below 50K) \
  >"$rt/program.log" 2>&1 &
pids+=($!)
windows=$(timeout 20 xdotool search --sync --onlyvisible --name '^dunvelo$') || fail "no dunvelo window"
wid=${windows%%$'\n'*}
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid"
sleep 0.5
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.2; }

# The web address under the event log opens the project's page.
click 200 283
wait_for 50 test -s "$rt/opened" || fail "the web address was not opened"
grep -qx 'https://github.com/dunvelo/dunvelo' "$rt/opened" || fail "opened $(cat "$rt/opened")"

# Start (Button1), then wait for the first pass to list lo and the veth.
click 472 352
sleep 2.5
# The second item of the interface list: the veth, created after lo.
click 60 53
# "Active Alert After" from 100 down to 10 with the arrow keys, then Shutdown.
click 165 362
xdotool key --window "$wid" --delay 15 --repeat 90 Down
click 320 326

# A steady stream into the program's namespace: about 200 KB/s for 14 s.
ip netns exec "$ns_peer" /usr/bin/python3 - <<'PY' &
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payload = b"x" * 1000
end = time.monotonic() + 14.0
while time.monotonic() < end:
    for _ in range(20):
        s.sendto(payload, ("10.231.0.1", 9))
    time.sleep(0.1)
PY
stream=$!
pids+=("$stream")
# Two seconds in, a new pair of idle interfaces appears beside the download.
# Were the newest interface watched, its tenth idle second would come while the
# stream still flows.
sleep 2
ip -n "$ns_app" link add veth-new type veth peer name veth-new-peer
ip -n "$ns_app" link set veth-new up
ip -n "$ns_app" link set veth-new-peer up
sleep 3
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$artifacts/during-download.png"
wait "$stream"

poweroffs() { grep -c 'PowerOff False' "$rt/mock.log" 2>/dev/null || true; }
[ "$(poweroffs)" -eq 0 ] || fail "powered off while the download was running"
ended=$(date +%s.%N)
[ ! -s "$rt/out.raw" ] || fail "the alert sounded while the download was running"

# Idle from now on: the tenth low update is due about ten seconds later, and
# with it the countdown.
events="$HOME/.local/state/dunvelo/events.log"
counting() { grep -q ' : Power-off in 60 s: untick Shutdown or press Cancel to keep the computer on$' "$events" 2>/dev/null; }
wait_for 250 counting || fail "no countdown in the events file after the download ended"
grep -q ' started watching: Set Low Speed 50.00 KB/s, ' "$events" ||
  fail "the events file does not open with the threshold in KB/s"
grep -q ' : Download started (.*): the low-speed count begins$' "$events" ||
  fail "the events file does not say when the download started"
counted=$(date +%s.%N)
sleep 1
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$artifacts/countdown.png"
# The detail view, and its graph of the download that stopped.
click 472 282
sleep 1
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$artifacts/details.png"
click 755 49
sleep 1.5
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$artifacts/graph.png"
[ "$(poweroffs)" -eq 0 ] || fail "powered off at the alert, without the countdown"
played=$(stat -c %s "$rt/out.raw" 2>/dev/null || echo 0)
[ "$played" -ge "$wav_bytes" ] || fail "the alert sound was not played to its end ($played of $wav_bytes bytes)"
[ $((played % wav_bytes)) -eq 0 ] || fail "a partial alert sound ($played bytes, $wav_bytes per play)"
waited=$(awk -v now="$counted" -v then="$ended" 'BEGIN { printf "%.1f", now - then }')
awk -v w="$waited" 'BEGIN { exit !(w >= 9.0) }' || fail "the alert came ${waited}s after the download ended, before ten idle seconds"

powered_off() { [ "$(poweroffs)" -ge 1 ]; }
wait_for 700 powered_off || fail "no power-off request at the end of the countdown"
asked=$(date +%s.%N)
grep -q 'PowerOff False' "$rt/mock.log" || fail "PowerOff was not asked with interactive false"
grep -q ' : Powering off the computer now$' "$events" || fail "the events file lacks the power-off line"
countdown=$(awk -v now="$asked" -v then="$counted" 'BEGIN { printf "%.1f", now - then }')
awk -v c="$countdown" 'BEGIN { exit !(c >= 59.0 && c <= 62.5) }' || fail "the power-off came ${countdown}s after the countdown began"
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$artifacts/after-alert.png"
# Later idle seconds of the same run sound again but do not ask again.
sleep 3
[ "$(poweroffs)" -eq 1 ] || fail "$(poweroffs) power-off requests; the login manager had accepted the first"

# What the user set is kept for the next run, and "Shutdown" is not.
settings="$HOME/.config/dunvelo/dunvelo.conf"
grep -qx 'AlertAfter=10' "$settings" || fail "the settings file lacks the alert length: $(cat "$settings" 2>&1)"
! grep -qi 'shutdown' "$settings" || fail "\"Shutdown\" was kept"
echo "PASS: no alert during the download; the countdown ${waited}s after it ended, the power-off ${countdown}s later, once, with $((played / wav_bytes)) alert sound(s) before it"
