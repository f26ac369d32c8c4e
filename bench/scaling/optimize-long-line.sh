#!/usr/bin/env bash
# optimize (default grid) on one document that is a single line of 10^6 / 10^7 bytes
set -euo pipefail
source "$(dirname "$0")/corpus.bash"
case $1 in
  gen)
    mkdir -p "$2/input/docs"
    python3 - "$2/input" $((1000000 * $3)) <<'PY'
import random, sys
out, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
         for _ in range(5000)]
parts, length = [], 0
while length < size:
    word = rng.choice(words)
    parts.append(word)
    length += len(word) + 1
line = " ".join(parts)
open(out + "/docs/long.md", "w").write(line + "\n")
with open(out + "/queries.yaml", "w") as queries:
    queries.write("queries:\n")
    for q in range(20):
        start = rng.randrange(0, len(parts) - 8)
        queries.write('  - id: "q%02d"\n    query: "%s"\n' % (q, " ".join(parts[start:start + 6])))
PY
    ;;
  run) run_korvane "$2" optimize "$2/input/docs" --queries "$2/input/queries.yaml" ;;
esac
