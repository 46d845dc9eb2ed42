#!/usr/bin/env bash
# Prints which half of Wine runs Windows programs on this machine: "win32" where
# the machine runs 32-bit (i386) programs, as Wine's 32-bit half is one, else
# "win64". Some virtual machines run 64-bit code only (their kernel has its
# 32-bit emulation switched off); there the 32-bit Windows build's tests are
# skipped and the 64-bit build's run (scripts/run-windows-tests.sh).
#
#   wine-arch.sh            win32 or win64
#   wine-arch.sh --why      why not win32, in one line (nothing for win32)
#
# The probe is a 32-bit program of 93 bytes that only exits: the i386 loader
# may not be installed yet on a fresh machine (wine32:i386 brings it), so a
# static program without a loader is what tells the kernel's own answer.
set -euo pipefail

probe=$(mktemp "${TMPDIR:-/tmp}/dunvelo-i386-probe.XXXXXX")
trap 'rm -f "$probe"' EXIT
printf '\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"

why=
if ! error=$("$probe" 2>&1); then
  # A temporary directory mounted noexec says nothing about the kernel: the
  # installed i386 loader is asked then.
  if [[ $error == *"ermission denied"* ]] && /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    why=
  else
    why="this machine runs no 32-bit (i386) programs (${error##*: })"
  fi
fi

if [ "${1:-}" = --why ]; then
  [ -n "$why" ] && echo "$why"
  exit 0
fi
if [ -z "$why" ]; then
  echo win32
else
  echo win64
fi
