#!/usr/bin/env bash
# Customer search benchmark: keystroke to results over 50,000 customers
# against a plain filter of the same array (ratio in one run).
#
#   bash bench/customers.sh            (./tillora bench customers)
#   CUSTOMERS_BENCH_SIZE=100000 …      number of customers (default 50,000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
NO_COLOR=1 FORCE_COLOR=0 npx vitest run --config bench/customers/vitest.config.ts --reporter=dot 2>&1 | grep -E '\[Bench\]|FAIL|Error' || true
