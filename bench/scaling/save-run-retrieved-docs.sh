#!/usr/bin/env bash
# save-run of 2*10^4 / 2*10^5 retrieved documents
set -euo pipefail
case $1 in
  gen) python3 "$(dirname "$0")/traces.py" docs "$2/input/docs.json" $((20000 * $3)) ;;
  run)
    "$KORVANE" save-run --out "$2/out/run.json" --question "How long do refunds take?" \
      --answer "Refunds reach the card within ten days." --retrieved-docs "$2/input/docs.json"
    ;;
esac
