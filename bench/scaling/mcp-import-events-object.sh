#!/usr/bin/env bash
# mcp-import of an agent trace whose events object, keyed by id, holds 3*10^5 / 3*10^6 small items
set -euo pipefail
case $1 in
  gen) python3 "$(dirname "$0")/traces.py" events-object "$2/input/trace.json" $((300000 * $3)) ;;
  run) "$KORVANE" mcp-import --in "$2/input/trace.json" --out "$2/out/run.json" ;;
esac
