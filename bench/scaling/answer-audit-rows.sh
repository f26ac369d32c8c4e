#!/usr/bin/env bash
# answer-audit (explicit options, by month) on a transactions table with ISO timestamps:
# 10^6 / 10^7 rows
set -euo pipefail
case $1 in
  gen)
    python3 - "$2/input/transactions.csv" $((1000000 * $3)) <<'PY'
import random, sys
out, rows = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
regions = ["North", "South", "East", "West", "Central", "EU", "APAC", "LatAm"]
products = ["Widget %d" % i for i in range(40)]
channels = ["web", "store", "phone"]
with open(out, "w") as f:
    f.write("txn_id,timestamp,region,product,channel,amount,quantity\n")
    for block in range(0, rows, 10000):
        lines = []
        for i in range(block, min(rows, block + 10000)):
            month = 1 + i * 2 // rows
            lines.append("%d,2024-%02d-%02dT%02d:%02d:%02dZ,%s,%s,%s,%d.%02d,%d\n" % (
                i, month, rng.randint(1, 28), rng.randint(0, 23), rng.randint(0, 59),
                rng.randint(0, 59), rng.choice(regions), rng.choice(products),
                rng.choice(channels), rng.randint(1, 499), rng.randint(0, 99), rng.randint(1, 9)))
        f.write("".join(lines))
PY
    ;;
  run)
    "$KORVANE" answer-audit --data "$2/input/transactions.csv" --metric amount \
      --period-col timestamp --period-granularity month --baseline 2024-01 --current 2024-02 \
      --group-by region,product --artifacts-dir "$2/out" \
      --answer "Sales grew, led by Widget 3 in the North and the web channel."
    ;;
esac
