#!/usr/bin/env bash
# Runs the benchmarks of a build (as root: they build network namespaces).
set -euo pipefail
build_dir=${1:-build}
for b in "$build_dir"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
