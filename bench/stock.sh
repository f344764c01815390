#!/usr/bin/env bash
# Stock benchmarks (ratios in one run): the inventory search over 50,000
# items, keystroke to the first 200 results, against a plain filter of the
# same array; and a CSV import of 10,000 rows into the till's local store
# against a bare bulk write of the same rows.
#
#   bash bench/stock.sh                (./tillora bench stock)
#   STOCK_BENCH_ITEMS=100000 …         items searched (default 50,000)
#   STOCK_BENCH_ROWS=20000 …           rows imported (default 10,000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
NO_COLOR=1 FORCE_COLOR=0 npx vitest run --config bench/stock/vitest.config.ts --reporter=dot 2>&1 | grep -E '\[Bench\]|FAIL|Error' || true
