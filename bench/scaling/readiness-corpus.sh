#!/usr/bin/env bash
# readiness over 2,000,000 / 20,000,000 generated tokens, 100 queries
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen) generate_corpus "$2" $((2000000 * $3)) 100 ;;
  run) run_korvane "$2" readiness "$2/input/docs" --queries "$2/input/queries.yaml" ;;
esac
