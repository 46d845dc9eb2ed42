#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine: the CROSSCOMPILING_EMULATOR
# of its tests, and what the Linux-side tests use to start one.
#
#   wine-run.sh --arch win32|win64 --prefix DIR [--private] [--xvfb] [--netns NS] PROGRAM.exe ARGS...
#   wine-run.sh --arch win32|win64 --prefix DIR --prepare   # make the prefix, start its server
#   wine-run.sh --arch win32|win64 --prefix DIR --stop      # stop that prefix's server
#   wine-run.sh --arch win32|win64 --prefix DIR --check     # 77 where it cannot run
#
# Exits 77 without running anything for a 32-bit program on a machine that runs
# no 32-bit programs.
#
# DIR is the build's own Wine prefix, made once per build (about 7 s) under a
# lock, so tests that start together make it once. Programs share its Wine
# server; --stop (the CTest fixture that runs after the tests) ends that server
# and everything it runs, and touches no other prefix. Without --prepare the
# server ends by itself a few seconds after its last program.
#
# --private runs the program with a prefix and a server of its own: a copy of
# DIR made of hard links (its registry copied for real, the only files Wine
# writes in place), removed afterwards with its server stopped. A Wine server
# keeps the network namespace and the display it started with, so a program
# that must see a namespace (--netns NS: it runs under `ip netns exec NS`) or a
# display needs one.
#
# --xvfb starts a private X server for the program (and its Wine server) and
# stops it afterwards; otherwise DISPLAY and WAYLAND_DISPLAY are removed, so no
# test ever draws on the user's screen.
#
# Every process this starts is stopped by its pid or through its own prefix's
# wineserver on every way out, including SIGTERM and SIGINT from CTest.
set -euo pipefail

arch=
base=
private=0
xvfb=0
netns=
action=run
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    --prefix) base=$2; shift 2 ;;
    --private) private=1; shift ;;
    --xvfb) xvfb=1; shift ;;
    --netns) netns=$2; shift 2 ;;
    --prepare) action=prepare; shift ;;
    --stop) action=stop; shift ;;
    --check) action=check; shift ;;
    *) break ;;
  esac
done
if [ -z "$arch" ] || [ -z "$base" ] || { [ "$action" = run ] && [ $# -eq 0 ]; }; then
  echo "usage: $0 --arch win32|win64 --prefix DIR [--private] [--xvfb] [--netns NS] PROGRAM ARGS..." >&2
  exit 2
fi
server=/usr/lib/wine/wineserver
# Stopping needs no loader: a prefix whose programs never ran has no server.
if [ "$action" = stop ]; then
  if [ -d "$base" ] && [ -x "$server" ]; then
    WINEPREFIX=$base "$server" -k >/dev/null 2>&1 || true
    WINEPREFIX=$base "$server" -w >/dev/null 2>&1 || true
  fi
  exit 0
fi

# A machine that runs no 32-bit programs cannot run the 32-bit build's: its
# tests are skipped there (CTest's SKIP_RETURN_CODE 77), with the reason, and
# the 64-bit build's tests run instead.
if [ "$arch" = win32 ]; then
  why=$(bash "$(dirname "$0")/../../scripts/wine-arch.sh" --why)
  if [ -n "$why" ]; then
    echo "SKIP: a 32-bit Windows program, and $why: the 64-bit build's tests run instead"
    exit 77
  fi
fi
[ "$action" = check ] && exit 0

case "$arch" in
  win32) loader=/usr/lib/wine/wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) echo "$0: unknown --arch $arch" >&2; exit 2 ;;
esac
if [ ! -x "$loader" ]; then
  echo "$0: $loader is missing (bash scripts/install-deps.sh windows installs Wine)" >&2
  exit 1
fi

export WINEARCH=$arch
export WINEDEBUG=-all
# Nothing of the user's: Wine and the programs it starts write under the build.
mkdir -p "$base.home"
export HOME=$base.home
unset DISPLAY WAYLAND_DISPLAY

# Makes the shared prefix unless it is there; the stamp is written last, so a
# prefix whose making was cut short is made again.
make_prefix() {
  exec 8>"$base.lock"
  flock 8
  if [ ! -e "$base/.dunvelo-ready" ]; then
    rm -rf "$base"
    # No Mono and no Gecko: the tests need neither, and asking for them costs time.
    if ! WINEPREFIX=$base WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot --init \
      >"$base.log" 2>&1; then
      echo "$0: making the Wine prefix $base failed:" >&2
      cat "$base.log" >&2
      exit 1
    fi
    touch "$base/.dunvelo-ready"
  fi
  exec 8>&-
}

stop_server() { # prefix
  WINEPREFIX=$1 "$server" -k >/dev/null 2>&1 || true
  WINEPREFIX=$1 "$server" -w >/dev/null 2>&1 || true
}

case "$action" in
  prepare)
    make_prefix
    # Start the shared server now, with its services, so the first tests do not
    # pay for it. It stays until --stop, or a minute after its last program
    # when that never comes; one left from making the prefix would go after 3 s.
    # Neither the server nor the services it starts may hold on to this test's
    # output, or CTest would wait for them.
    stop_server "$base"
    WINEPREFIX=$base "$server" -p60 </dev/null >/dev/null 2>&1
    WINEPREFIX=$base "$loader" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
esac

make_prefix
prefix=$base
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  if [ "$prefix" != "$base" ]; then
    stop_server "$prefix"
    rm -rf "$prefix"
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

if [ "$private" = 1 ]; then
  prefix=$(mktemp -d "$base.private.XXXXXX")
  cp -al "$base/." "$prefix/"
  for f in "$base"/*.reg "$base/.update-timestamp"; do
    cp --remove-destination "$f" "$prefix/"
  done
  # The shared server's own file, not this prefix's.
  rm -f "$prefix/wineserver"
fi

if [ "$xvfb" = 1 ]; then
  display_file=$(mktemp "$base.display.XXXXXX")
  Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$display_file" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.05
  done
  display=$(cat "$display_file")
  rm -f "$display_file"
  if [ -z "$display" ]; then
    echo "$0: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=:$display
fi

run=("$loader" "$@")
[ -n "$netns" ] && run=(ip netns exec "$netns" "${run[@]}")
# In the background and waited for, so that a TERM from CTest reaches the trap;
# its input given explicitly, as a background command would otherwise read
# /dev/null.
WINEPREFIX=$prefix "${run[@]}" <&0 &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=
exit "$status"
