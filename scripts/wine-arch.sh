#!/usr/bin/env bash
# Prints which half of Wine runs Windows programs on this machine: "win32" where
# the machine runs 32-bit (i386) programs, as Wine's 32-bit half is one, else
# "win64". Some virtual machines run 64-bit code only; there the Windows tests
# are built as 64-bit programs and run under Wine's 64-bit half (see
# run-windows-tests.sh). The probe is the i386 dynamic loader, which the i386
# architecture's libc (a dependency of wine32:i386) brings.
if /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  echo win32
else
  echo win64
fi
