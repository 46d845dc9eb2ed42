# shellcheck shell=bash
# Shell helpers shared by the tests that drive the real program as a process.
# Source it from a script that runs with `set -euo pipefail`; the helpers that
# start something record its pid in the variable they name, for the caller's
# cleanup to stop.

fail() { echo "FAIL: $*" >&2; exit 1; }

# wait_for TENTHS COMMAND...: polls COMMAND every 0.1 s until it succeeds;
# fails after TENTHS tries.
wait_for() {
  local tries=$1 t
  shift
  for ((t = 0; t < tries; t++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

# stop PID: ends one process this script started, by its id, and reaps it
# (SIGTERM, up to 5 s, then SIGKILL). An empty PID is no process.
stop() {
  local t
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  for ((t = 0; t < 50; t++)); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# show_logs DIR FILE...: prints each of the files in DIR that holds something,
# under its name, for a failed run.
show_logs() {
  local dir=$1 log
  shift
  for log in "$@"; do
    [ -s "$dir/$log" ] || continue
    echo "--- $log" >&2
    cat "$dir/$log" >&2
  done
}

# private_home DIR: HOME and XDG_RUNTIME_DIR inside DIR, so nothing the test
# starts writes into the real home.
private_home() {
  export HOME="$1/home" XDG_RUNTIME_DIR="$1/xdg"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# start_xvfb DIR PIDVAR [SIZE]: a virtual X display on a free number, 1024x768
# unless SIZE says otherwise; exports DISPLAY.
start_xvfb() {
  local dir=$1 pidvar=$2 size=${3:-1024x768}
  Xvfb -displayfd 9 -screen 0 "${size}x24" -nolisten tcp -noreset 9>"$dir/display" \
    2>"$dir/xvfb.log" &
  printf -v "$pidvar" '%s' $!
  wait_for 100 test -s "$dir/display" || fail "Xvfb did not start"
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
}

# wm_ready: a window manager has announced itself on DISPLAY's root window.
wm_ready() {
  local check
  check=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) || return 1
  [[ $check == *"window id"* ]]
}

# start_openbox DIR PIDVAR [CONFIG]: a window manager on DISPLAY, ready when
# it has announced itself on the root window.
start_openbox() {
  local dir=$1 pidvar=$2
  openbox --sm-disable ${3:+--config-file "$3"} >"$dir/wm.log" 2>&1 &
  printf -v "$pidvar" '%s' $!
  wait_for 100 wm_ready || fail "the window manager did not start"
}

# start_private_bus TYPE DIR PIDVAR: a D-Bus daemon of TYPE (system or session)
# listening only on DIR/TYPE_bus_socket, allowing everything and starting no
# services. Prints nothing; the address is unix:path=DIR/TYPE_bus_socket.
start_private_bus() {
  local type=$1 dir=$2 pidvar=$3
  cat >"$dir/$type-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$dir/${type}_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$dir/$type-bus.conf" --nofork --nopidfile 2>"$dir/$type-bus.log" &
  printf -v "$pidvar" '%s' $!
  wait_for 50 test -S "$dir/${type}_bus_socket" || fail "the private $type bus did not start"
}

# has_owner ADDRESS NAME: NAME has an owner on the bus at ADDRESS.
has_owner() {
  local reply
  reply=$(dbus-send --bus="$1" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$2" 2>/dev/null) || return 1
  [[ $reply == *"boolean true"* ]]
}
