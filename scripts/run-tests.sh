#!/usr/bin/env bash
# Runs every test of a build. Tests start (and stop) the daemons they need
# themselves, in temporary directories of their own.
set -euo pipefail
build_dir=${1:-build}
cd "$build_dir"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 600
