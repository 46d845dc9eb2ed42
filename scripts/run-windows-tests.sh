#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, after `make windows` built them.
#
#   run-windows-tests.sh [BUILD_DIR]      (default build-windows)
#
# The tests of BUILD_DIR, the 32-bit program's build, run where this machine runs
# 32-bit programs. Where it does not (some virtual machines run 64-bit code
# only, scripts/wine-arch.sh), the same sources are built as 64-bit programs in
# BUILD_DIR-x64 and their tests run under Wine's 64-bit half instead.
set -euo pipefail
build_dir=${1:-build-windows}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
jobs=$(nproc)

test_dir=$build_dir
if [ "$(bash "$here/wine-arch.sh")" = win64 ]; then
  test_dir=$build_dir-x64
  echo "This machine runs no 32-bit programs: the Windows tests run as 64-bit programs ($test_dir)."
  if [ ! -f "$test_dir/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$test_dir" \
      -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" >/dev/null
  fi
  cmake --build "$test_dir" -j"$jobs"
fi
cd "$test_dir"
ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600
