#!/usr/bin/env bash
# Fuzzes a reader for a bounded time: scripts/fuzz.sh BUILD_DIR SECONDS [TARGET],
# TARGET netlink (the default) or settings. Starts from the committed corpus
# (fuzz/corpus, fuzz/settings-corpus) and a working corpus of its own
# under the build directory, which keeps what earlier runs found; the committed
# corpus is never written. A finding stops the run and is left under
# BUILD_DIR/fuzz/findings (findings-settings): once mended, add it to the
# committed corpus so the test that replays the corpus keeps it mended.
set -euo pipefail
build_dir=${1:-build}
seconds=${2:-180}
name=${3:-netlink}
here=$(cd "$(dirname "$0")/.." && pwd)
case "$name" in
  netlink) corpus="$here/fuzz/corpus" suffix="" ;;
  settings) corpus="$here/fuzz/settings-corpus" suffix="-settings" ;;
  *) echo "usage: $0 BUILD_DIR SECONDS [netlink|settings]" >&2; exit 2 ;;
esac
target="$build_dir/fuzz/clang/fuzz_$name"
if [ ! -x "$target" ]; then
  echo "no libFuzzer build at $target: fuzzing needs clang with its fuzzer runtime" \
       "(scripts/install-deps.sh test installs them; then configure the build again)" >&2
  exit 1
fi
work="$build_dir/fuzz/work-corpus$suffix"
findings="$build_dir/fuzz/findings$suffix"
mkdir -p "$work" "$findings"
echo "Fuzzing for ${seconds} s; new inputs go to $work, findings to $findings/"
# One process: the machines are shared. -timeout catches an input that hangs the
# reader (every loop in it must end on a silent kernel).
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$work" "$corpus"
