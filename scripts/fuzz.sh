#!/usr/bin/env bash
# Fuzzes the netlink reader for a bounded time: scripts/fuzz.sh BUILD_DIR SECONDS.
# Starts from the committed corpus (fuzz/corpus) and a working corpus of its own
# under the build directory, which keeps what earlier runs found; the committed
# corpus is never written. A finding stops the run and is left under
# BUILD_DIR/fuzz/findings: once mended, add it to fuzz/corpus so the test that
# replays the corpus keeps it mended.
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-180}
here=$(cd "$(dirname "$0")/.." && pwd)
target="$build_dir/fuzz/clang/fuzz_netlink"
if [ ! -x "$target" ]; then
  echo "no libFuzzer build at $target: fuzzing needs clang with its fuzzer runtime" \
       "(scripts/install-deps.sh test installs them; then configure the build again)" >&2
  exit 1
fi
work="$build_dir/fuzz/work-corpus"
findings="$build_dir/fuzz/findings"
mkdir -p "$work" "$findings"
echo "Fuzzing for ${seconds} s; new inputs go to $work, findings to $findings/"
# One process: the machines are shared. -timeout catches an input that hangs the
# reader (every loop in it must end on a silent kernel).
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work" "$here/fuzz/corpus"
