#!/usr/bin/env bash
# Runs each scaling case at two input sizes ten times apart, on one thread, and prints how CPU
# time and peak memory grow:
#   k      = log(cpu time at 10x / cpu time at 1x) / log(10), the growth exponent (linear is 1)
#   memory = peak resident memory at 10x / bytes of its input files
#   bench/scaling.sh BUILD_DIR [CASE...]
# A case is an executable bench/scaling/NAME.sh taking `gen DIR SCALE` (writes its inputs under
# DIR/input for SCALE 1 or 10; the same arguments always give the same bytes) and `run DIR`
# (runs $KORVANE on them, writing anything it writes under DIR/out).
set -euo pipefail
build=$(realpath "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
work="$build/bench-work/scaling"
export KORVANE="$build/korvane" KORVANE_THREADS=1 KORVANE_BENCH_GEN="$build/bench/korvane_bench_gen"
max_k=1.1
max_memory=4

cases=("$@")
if [ ${#cases[@]} -eq 0 ]; then
  for file in "$here"/scaling/*.sh; do cases+=("$(basename "$file" .sh)"); done
fi

# "cpu_seconds peak_kib" of one run; a failed run stops the bench.
measure() {
  local dir=$1 name=$2
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  if ! /usr/bin/time -o "$dir/time" -f "%U %S %M" "$here/scaling/$name.sh" run "$dir" \
      >/dev/null 2>"$dir/stderr"; then
    echo "$name: the run failed, see $dir/stderr" >&2
    return 1
  fi
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$dir/time"
}

printf "| %-30s | %12s | %12s | %9s | %9s | %5s | %13s | %6s | %s\n" \
  case "input 1x" "input 10x" "cpu 1x" "cpu 10x" k "peak 10x" memory holds
printf '|%s|\n' "--------------------------------|--------------|--------------|-----------|-----------|-------|---------------|--------|------"
status=0
for name in "${cases[@]}"; do
  results=()
  for scale in 1 10; do
    dir="$work/$name-$scale"
    if [ ! -f "$dir/input.done" ]; then
      rm -rf "$dir" && mkdir -p "$dir/input"
      "$here/scaling/$name.sh" gen "$dir" "$scale"
      touch "$dir/input.done"
    fi
    bytes=$(du -sb --apparent-size "$dir/input" | cut -f1)
    stats=$(measure "$dir" "$name") || exit 1
    results+=("$bytes $stats")
  done
  read -r bytes1 cpu1 _ <<<"${results[0]}"
  read -r bytes10 cpu10 peak10 <<<"${results[1]}"
  awk -v name="$name" -v b1="$bytes1" -v b10="$bytes10" -v c1="$cpu1" -v c10="$cpu10" \
      -v p="$peak10" -v max_k="$max_k" -v max_m="$max_memory" 'BEGIN {
    k = log((c10 > 0 ? c10 : 0.001) / (c1 > 0 ? c1 : 0.001)) / log(10)
    m = p * 1024 / b10
    ok = (k <= max_k && m <= max_m) ? "yes" : "NO"
    printf "| %-30s | %12d | %12d | %8.2fs | %8.2fs | %5.2f | %9d KiB | %5.2fx | %s\n", \
      name, b1, b10, c1, c10, k, p, m, ok
    exit ok == "yes" ? 0 : 1
  }' || status=1
done
exit $status
