#!/usr/bin/env bash
# answer-audit on a table of 20,000 segments with an answer of 12,000 / 120,000 bytes (the
# command line holds at most 128 KiB in one argument)
set -euo pipefail
case $1 in
  gen)
    python3 - "$2/input" $((12000 * $3)) <<'PY'
import random, sys
out, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
stores = ["Store %d" % n for n in range(20000)]
with open(out + "/stores.csv", "w") as f:
    f.write("quarter,store,revenue\n")
    for quarter in ("Q1", "Q2"):
        for _ in range(16):
            for store in stores:
                f.write("%s,%s,%d\n" % (quarter, store, rng.randint(1, 9999)))
words = ["revenue", "grew", "in", "the", "quarter", "while", "costs", "fell"]
parts, length = [], 0
while length < size:
    part = rng.choice(stores) if rng.random() < 0.3 else rng.choice(words)
    parts.append(part)
    length += len(part) + 1
open(out + "/answer.txt", "w").write(" ".join(parts)[:size])
PY
    ;;
  run)
    "$KORVANE" answer-audit --data "$2/input/stores.csv" --metric revenue --period-col quarter \
      --baseline Q1 --current Q2 --group-by store --artifacts-dir "$2/out" \
      --answer "$(cat "$2/input/answer.txt")"
    ;;
esac
