#!/usr/bin/env bash
# Times korvane on a generated corpus against a plain read of the same files, in one run.
#   bench/run.sh BUILD_DIR [TOKENS] [QUERIES]
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
tokens=${2:-20000000}
queries=${3:-1000}
work="$build/bench-work"
korvane="$build/korvane"

mkdir -p "$work"
cp "$here/quilmot.toml" "$work/"
cd "$work"
if [ ! -f "corpus-$tokens-$queries/queries.yaml" ]; then
  rm -rf corpus-*
  "$build/bench/korvane_bench_gen" "corpus-$tokens-$queries" "$tokens" "$queries"
fi
corpus="corpus-$tokens-$queries"
echo "corpus on disk: $(du -sh --apparent-size "$corpus/docs" | cut -f1) in $(find "$corpus/docs" -type f | wc -l) files"

# One and two threads (KORVANE_THREADS) side by side; the targets at one thread compare the
# single-thread runs. hyperfine pairs the --prepare options with the commands in order: only
# the cold run removes the cache, and the warm runs find the one the runs before them wrote.
# optimize keeps a cache of its own (its warm-up run fills it with the chunks of every pair of
# its default grid), so that simulate's warm runs never read a cache twelve times their size.
one="env KORVANE_THREADS=1 $korvane"
two="env KORVANE_THREADS=2 $korvane"
simulate="simulate $corpus/docs --queries $corpus/queries.yaml"
optimize="--cache-dir optimize-cache optimize $corpus/docs --queries $corpus/queries.yaml"
hyperfine --warmup 1 --runs 5 --export-markdown results.md \
  --prepare "true" --prepare "true" --prepare "true" --prepare "rm -rf .quilmot-cache" \
  --prepare "true" --prepare "true" --prepare "true" --prepare "true" \
  -n "cat + wc -w" "find $corpus/docs -type f -exec cat {} + | wc -w" \
  -n "korvane chunks (1 thread)" "$one chunks $corpus/docs" \
  -n "korvane chunks (2 threads)" "$two chunks $corpus/docs" \
  -n "korvane simulate (cold cache, 1 thread)" "$one $simulate" \
  -n "korvane simulate (warm cache, 1 thread)" "$one $simulate" \
  -n "korvane simulate (warm cache, 2 threads)" "$two $simulate" \
  -n "korvane optimize (warm cache, 1 thread)" "$one $optimize" \
  -n "korvane optimize (warm cache, 2 threads)" "$two $optimize"

peak() {
  /usr/bin/time -v env "$@" 2>&1 >/dev/null | grep -E "Maximum resident" | sed "s|^\s*||"
}
echo "cores: $(nproc)"
echo "peak memory, korvane chunks (1 thread): $(peak KORVANE_THREADS=1 "$korvane" chunks "$corpus/docs")"
rm -rf .quilmot-cache
echo "peak memory, korvane simulate (cold cache, 1 thread): $(peak KORVANE_THREADS=1 "$korvane" $simulate)"
for threads in 1 2; do
  echo "peak memory, korvane simulate (warm cache, $threads threads): $(peak KORVANE_THREADS=$threads "$korvane" $simulate)"
done
echo "corpus size on disk: $(du -sb --apparent-size "$corpus/docs" | cut -f1) bytes"

# Per-component timings.
"$build/bench/korvane_expectations_perftest"
"$build/bench/korvane_line_keywords_perftest"
"$build/bench/korvane_period_dates_perftest"
"$build/bench/korvane_csv_reader_perftest"

# answer-audit against a plain read of the same CSV file by Python's csv module.
"$here/answer_audit_vs_csv.sh" "$build"
"$build/bench/korvane_json_reader_perftest"

# The remote embedder: requests one at a time against eight at a time.
"$here/remote.sh" "$build"

# How every subcommand grows: two input sizes ten times apart (bench/scaling.sh).
"$here/scaling.sh" "$build"
