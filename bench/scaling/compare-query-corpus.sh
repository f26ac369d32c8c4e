#!/usr/bin/env bash
# compare-query of one query over 2,000,000 / 20,000,000 generated tokens
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen) generate_corpus "$2" $((2000000 * $3)) 1 ;;
  run) run_korvane "$2" compare-query "$2/input/docs" --query "$(first_query "$2")" ;;
esac
