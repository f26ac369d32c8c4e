#!/usr/bin/env bash
# answer-audit --auto on a table of 50,000 rows with 20 / 200 columns
set -euo pipefail
case $1 in
  gen)
    python3 - "$2/input/wide.csv" $((20 * $3)) <<'PY'
import random, sys
out, columns = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
regions = ["North", "South", "East", "West", "Central", "EU", "APAC", "LatAm"]
numbers = [str(n) for n in range(1000)]
with open(out, "w") as f:
    f.write("order_date,region," + ",".join("m%d" % c for c in range(columns - 2)) + "\n")
    rows = 50000
    for i in range(rows):
        month = 1 + i * 2 // rows
        f.write("2024-%02d-%02d,%s,%s\n" % (month, rng.randint(1, 28), rng.choice(regions),
                                            ",".join(rng.choices(numbers, k=columns - 2))))
PY
    ;;
  run)
    "$KORVANE" answer-audit --data "$2/input/wide.csv" --auto --period-granularity month \
      --artifacts-dir "$2/out" --answer "m0 rose in the EU and the North."
    ;;
esac
