#!/usr/bin/env bash
# Starts dunvelo. On a desktop it opens the window there. On a machine with no
# display it starts the program on a virtual X display, saves a screenshot of
# the window after a few seconds, says where, and closes the program again.
set -euo pipefail
build_dir=${1:-build}
program=$(realpath "$build_dir/app/dunvelo")
# The build tree holds the alert sound where an installed dunvelo has it.
export XDG_DATA_DIRS="$(realpath "$build_dir")/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"

# On a Wayland desktop the window is a native Wayland client (X11 through
# Xwayland only if that fails), whatever the session says about its type.
if [ -n "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM="wayland;xcb"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

shots=$(realpath -m artifacts)
mkdir -p "$shots"
rt=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$rt"
}
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$rt/display" 2>"$rt/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$rt/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$rt/display")"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -m 700 "$rt/xdg"
  export XDG_RUNTIME_DIR="$rt/xdg"
fi
echo "No display here: starting dunvelo on the virtual display $DISPLAY."

"$program" &
app_pid=$!
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^dunvelo$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
if [ -z "$wid" ]; then
  echo "The dunvelo window did not appear." >&2
  exit 1
fi
sleep 3
shot="$shots/dunvelo-window.png"
xwd -silent -id "$wid" | /usr/bin/convert xwd:- "$shot"
echo "Screenshot of the window: $shot"
