#!/usr/bin/env bash
# What a screen reader hears: dunvelo runs on a virtual X display (or, with
# --wayland, as a native client of a headless Wayland compositor) with
# accessibility always on, an AT-SPI bus is started on a private session bus,
# and a client reads (or writes) the window's accessible tree through the same
# interface Orca uses.
#
# usage: screen-reader-names.sh PROGRAM [--wayland] [--client FILE.py] [CLIENT ARGS...]
# The client is read-names.py unless named; its arguments follow (read-names.py
# takes --dump, which prints the tree). The client finds the program's log in
# DUNVELO_PROGRAM_LOG; under --wayland it holds every Wayland request the
# program made (WAYLAND_DEBUG).
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
shift
client=read-names.py wayland=0
while [ $# -gt 0 ]; do
  case $1 in
    --client) client=$2; shift 2 ;;
    --wayland) wayland=1; shift ;;
    *) break ;;
  esac
done
# shellcheck source=tests/tools/test-lib.sh
source "$here/../tools/test-lib.sh"
launcher=/usr/libexec/at-spi-bus-launcher

missing=()
if [ "$wayland" = 1 ]; then
  tools=(weston dbus-daemon dbus-send)
  compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
    missing+=("qt6-wayland")
else
  tools=(Xvfb dbus-daemon dbus-send xdotool)
fi
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x "$launcher" ] || missing+=("$launcher (at-spi2-core)")
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || missing+=("python3-pyatspi")
if [ ${#missing[@]} -ne 0 ]; then
  echo "SKIP: missing ${missing[*]} (scripts/install-deps.sh test installs them)"
  exit 77
fi

rt=$(mktemp -d /tmp/dunvelo-a11y.XXXXXX)
xvfb_pid='' weston_pid='' bus_pid='' launcher_pid='' program_pid='' a11y_address=''

gone() { # gone PID: the process has exited (a zombie waiting for its reaper counts)
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}

stop_started() { # stop_started PID...: end processes our launcher started, by pid
  local pid
  for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
  for pid in "$@"; do
    for ((t = 0; t < 50; t++)); do gone "$pid" && break; sleep 0.1; done
    gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
  done
}

registry_pid() { # the pid of the registry daemon on the accessibility bus, if it runs
  dbus-send --bus="$a11y_address" --print-reply=literal --reply-timeout=2000 \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry 2>/dev/null |
    awk '$NF ~ /^[0-9]+$/ && $NF > 1 { print $NF }'
}

cleanup() {
  local status=$?
  # The launcher runs the accessibility bus, and that bus started the
  # registry daemon, which detached itself: note their pids before anything
  # stops.
  local bus_children=() registry=() shell_clients=()
  [ -z "$launcher_pid" ] || mapfile -t bus_children < <(pgrep -P "$launcher_pid" || true)
  # The compositor starts its own shell and keyboard clients.
  [ -z "$weston_pid" ] || mapfile -t shell_clients < <(pgrep -P "$weston_pid" || true)
  [ -z "$a11y_address" ] || mapfile -t registry < <(registry_pid || true)
  # The program leaves the accessibility bus before the registry goes away.
  stop "$program_pid"
  stop_started "${registry[@]}"
  stop "$launcher_pid"
  stop_started "${bus_children[@]}"
  stop "$bus_pid"
  stop "$weston_pid"
  stop_started "${shell_clients[@]}"
  stop "$xvfb_pid"
  if [ $status -ne 0 ]; then
    show_logs "$rt" program.log launcher.log weston.log
  fi
  rm -rf "$rt"
}
trap cleanup EXIT

private_home "$rt"
unset AT_SPI_BUS_ADDRESS

platform=()
if [ "$wayland" = 1 ]; then
  # A compositor with no screen, whose socket lives in our runtime directory.
  unset DISPLAY
  weston --backend=headless-backend.so --socket=dunvelo-wayland --idle-time=0 --no-config \
    --log="$rt/weston.log" >/dev/null 2>&1 &
  weston_pid=$!
  wait_for 100 test -S "$XDG_RUNTIME_DIR/dunvelo-wayland" || fail "weston did not start"
  platform=(WAYLAND_DISPLAY=dunvelo-wayland QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1)
else
  start_xvfb "$rt" xvfb_pid
  platform=(QT_QPA_PLATFORM=xcb)
fi

# A session bus of our own that starts nothing by itself.
start_private_bus session "$rt" bus_pid
export DBUS_SESSION_BUS_ADDRESS="unix:path=$rt/session_bus_socket"

# The accessibility bus; its registry daemon is started on it when first asked for.
"$launcher" --launch-immediately --a11y=1 >"$rt/launcher.log" 2>&1 &
launcher_pid=$!
has_a11y_bus() { has_owner "$DBUS_SESSION_BUS_ADDRESS" org.a11y.Bus; }
wait_for 100 has_a11y_bus || fail "org.a11y.Bus did not appear on the session bus"
a11y_address=$(dbus-send --bus="$DBUS_SESSION_BUS_ADDRESS" --print-reply=literal --reply-timeout=5000 \
  --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ' || true)
[ -n "$a11y_address" ] || fail "org.a11y.Bus gave no address"

# Start makes the program sample and, in time, sound the alert: its sound goes
# to a null device and no power-off can reach a real login manager.
cat >"$rt/asound.conf" <<CONF
pcm.!default { type null }
CONF
# Links the program opens are written down, not opened: a stand-in xdg-open
# comes first on its PATH, and the client finds the list in DUNVELO_OPENED.
mkdir -p "$rt/bin"
cat >"$rt/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$*" >>"$rt/opened"
OPENER
chmod +x "$rt/bin/xdg-open"
export DUNVELO_OPENED="$rt/opened" DUNVELO_PROGRAM_LOG="$rt/program.log"
env "${platform[@]}" PATH="$rt/bin:$PATH" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LC_ALL=C.UTF-8 \
  ALSA_CONFIG_PATH="$rt/asound.conf" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$rt/no-system-bus" \
  "$program" >"$rt/program.log" 2>&1 &
program_pid=$!

# The client waits for the program to register, then reads its tree. Its
# shared module is imported from the source tree, which must stay clean.
export PYTHONDONTWRITEBYTECODE=1
timeout 60 /usr/bin/python3 "$here/$client" "$@"
