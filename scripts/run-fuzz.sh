#!/usr/bin/env bash
# Runs every harness built in BUILD_DIR for SECONDS each over its seeds in fuzz/corpus/<name>,
# keeping what it finds in BUILD_DIR/corpus/<name>. Stops at the first harness that fails.
set -euo pipefail
build_dir=${1:?build directory}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)

mkdir -p "$build_dir/findings"
for seeds in "$root"/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  work="$build_dir/corpus/$name"
  mkdir -p "$work"
  echo "== fuzz_$name for ${seconds}s"
  "$build_dir/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build_dir/findings/$name-" "$work" "$seeds"
done
