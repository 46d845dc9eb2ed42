#!/usr/bin/env bash
# Runs every test of a build. Tests start (and stop) the daemons they need
# themselves, in temporary directories of their own.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
cd "$build_dir"
run=(ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600)
# In the sanitized build each test runs through the sanitizers' launcher and
# fails on its own reports. The launcher around the whole run catches the
# reports of a test registered without it, and fails the run.
if grep -qx 'DUNVELO_SANITIZE:BOOL=ON' CMakeCache.txt; then
  run=("$here/../tests/sanitizers/sanitized-run.sh" "$PWD/sanitizer-reports" "${run[@]}")
fi
"${run[@]}"
