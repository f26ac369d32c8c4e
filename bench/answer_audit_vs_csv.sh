#!/usr/bin/env bash
# answer-audit against Python's csv module merely reading the same file (CPU seconds, best of
# three): a transactions table with ISO timestamps (10^6 rows) and a table of 200 columns
# (50,000 rows), the inputs of the answer-audit scaling cases, with every column and period
# given (one read of the table) and with --auto (two reads). Target: at least 2x faster.
#   bench/answer_audit_vs_csv.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work="$build/bench-work/answer-audit"
export KORVANE="$build/korvane" KORVANE_THREADS=1

# Best user + system seconds of three runs of the command.
cpu() {
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time" -f "%U %S" "$@" >/dev/null 2>&1
    best=$(awk -v best="$best" '{ t = $1 + $2; print (best == "" || t < best) ? t : best }' "$work/time")
  done
  echo "$best"
}

# compare LABEL CASE SCALE FILE [KORVANE ARGUMENTS...]: without arguments, the case's own run.
compare() {
  local label=$1 case=$2 scale=$3 file=$4
  shift 4
  local dir="$work/$case-$scale"
  if [ ! -f "$dir/input.done" ]; then
    rm -rf "$dir" && mkdir -p "$dir/input"
    "$here/scaling/$case.sh" gen "$dir" "$scale"
    touch "$dir/input.done"
  fi
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  local ours python
  if [ $# -eq 0 ]; then
    ours=$(cpu "$here/scaling/$case.sh" run "$dir")
  else
    ours=$(cpu "$KORVANE" answer-audit --data "$dir/input/$file" --artifacts-dir "$dir/out" "$@")
  fi
  python=$(cpu python3 -c 'import csv,sys; [0 for _ in csv.reader(open(sys.argv[1]))]' "$dir/input/$file")
  awk -v label="$label" -v ours="$ours" -v python="$python" 'BEGIN {
    ratio = python / (ours > 0 ? ours : 0.001)
    printf "answer-audit vs Python csv, %s: %.2f s against %.2f s, %.1fx faster (target 2x): %s\n", \
      label, ours, python, ratio, (ratio >= 2 ? "yes" : "NO")
  }'
}

mkdir -p "$work"
answer="Sales grew, led by Widget 3 in the North and the web channel."
compare "transactions, 10^6 rows, ISO timestamps" answer-audit-rows 1 transactions.csv
compare "transactions, 10^6 rows, ISO timestamps, --auto" answer-audit-rows 1 transactions.csv \
  --auto --period-granularity month --answer "$answer"
compare "200 columns, 50,000 rows" answer-audit-columns 10 wide.csv --metric m0 \
  --period-col order_date --period-granularity month --baseline 2024-01 --current 2024-02 \
  --group-by region --answer "m0 rose in the EU and the North."
compare "200 columns, 50,000 rows, --auto" answer-audit-columns 10 wide.csv --auto \
  --period-granularity month --answer "m0 rose in the EU and the North."
