#!/usr/bin/env bash
# Runs every harness built in BUILD_DIR (or only the NAMEs given) for SECONDS each over its
# seeds in fuzz/corpus/<name>, keeping what it finds in BUILD_DIR/corpus/<name>. Stops at the
# first harness that fails.
#   scripts/run-fuzz.sh BUILD_DIR [SECONDS [NAME...]]
set -euo pipefail
build_dir=${1:?build directory}
seconds=${2:-60}
shift $(($# < 2 ? $# : 2))
root=$(cd "$(dirname "$0")/.." && pwd)

# The longest input a harness is given. The readers take whole files and HTTP bodies, and an
# error deep inside a 26-KB JSON string once overflowed the stack: libFuzzer's default (the
# largest seed, or 4 KB) kept every input far below that.
max_len=262144

if (($# > 0)); then
  names=("$@")
else
  names=()
  for seeds in "$root"/fuzz/corpus/*/; do names+=("$(basename "$seeds")"); done
fi

mkdir -p "$build_dir/findings"
for name in "${names[@]}"; do
  seeds="$root/fuzz/corpus/$name"
  work="$build_dir/corpus/$name"
  mkdir -p "$work"
  echo "== fuzz_$name for ${seconds}s"
  "$build_dir/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$name-" \
    "$work" "$seeds"
done
