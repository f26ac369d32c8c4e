#!/usr/bin/env bash
# diff of two run artifacts of 10^4 / 10^5 retrieved documents each, half of them shared
set -euo pipefail
case $1 in
  gen) python3 "$(dirname "$0")/traces.py" artifacts "$2/input" $((10000 * $3)) ;;
  run)
    "$KORVANE" diff --baseline "$2/input/baseline.json" --current "$2/input/current.json" \
      --artifacts-dir "$2/out"
    ;;
esac
