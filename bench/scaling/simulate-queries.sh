#!/usr/bin/env bash
# simulate of 1,000 / 10,000 queries over 1,000,000 generated tokens
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen) generate_corpus "$2" 1000000 $((1000 * $3)) ;;
  run) run_korvane "$2" simulate "$2/input/docs" --queries "$2/input/queries.yaml" ;;
esac
