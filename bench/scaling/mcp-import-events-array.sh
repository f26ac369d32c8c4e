#!/usr/bin/env bash
# mcp-import of an agent trace whose events array holds 4*10^5 / 4*10^6 small items
set -euo pipefail
case $1 in
  gen) python3 "$(dirname "$0")/traces.py" events-array "$2/input/trace.json" $((400000 * $3)) ;;
  run) "$KORVANE" mcp-import --in "$2/input/trace.json" --out "$2/out/run.json" ;;
esac
