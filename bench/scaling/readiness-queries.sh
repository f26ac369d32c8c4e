#!/usr/bin/env bash
# readiness of 10,000 / 100,000 queries over 100,000 generated tokens
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen) generate_corpus "$2" 100000 $((10000 * $3)) ;;
  run) run_korvane "$2" readiness "$2/input/docs" --queries "$2/input/queries.yaml" ;;
esac
