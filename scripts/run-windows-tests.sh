#!/usr/bin/env bash
# Runs the Windows builds' tests under Wine, after `make windows` built them.
#
#   run-windows-tests.sh [BUILD_DIR [BUILD_DIR_X64]]
#       (default build-windows and build-windows-x64)
#
# The 64-bit build's tests run on every machine, under Wine's 64-bit half. The
# 32-bit build's run where this machine runs 32-bit programs; where it does not
# (some virtual machines run 64-bit code only, scripts/wine-arch.sh), each of
# them that needs 32-bit code is reported by CTest as skipped, with the reason,
# and the rest of them (the imports, the packages' contents) still run.
set -euo pipefail
build_dir=${1:-build-windows}
build_dir_x64=${2:-$build_dir-x64}
here=$(cd "$(dirname "$0")" && pwd)
jobs=$(nproc)

why=$(bash "$here/wine-arch.sh" --why)
[ -n "$why" ] && echo "The 32-bit Windows build's tests that run Windows programs are skipped: $why."

status=0
for dir in "$build_dir_x64" "$build_dir"; do
  echo "== The Windows build in $dir"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600) || status=1
done
exit $status
