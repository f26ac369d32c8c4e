#!/usr/bin/env bash
# chunks over 2,000,000 / 20,000,000 generated tokens
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen) generate_corpus "$2" $((2000000 * $3)) 100 ;;
  run) run_korvane "$2" chunks "$2/input/docs" ;;
esac
