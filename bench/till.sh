#!/usr/bin/env bash
# The till at "/pos" in Chromium with 50,000 items and 200,000 past sales in
# the local store: checkout click to the receipt choice against one bare
# IndexedDB write of the same sale record, and search keystroke to results
# against a plain filter of the same items (ratios in one run).
#
#   bash bench/till.sh                 (./tillora bench till builds first)
#   TILL_BENCH_ITEMS=… TILL_BENCH_SALES=… TILL_BENCH_ROUNDS=…   sizes and rounds
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
NO_COLOR=1 FORCE_COLOR=0 npx vitest run --config bench/till/vitest.config.ts --reporter=dot 2>&1 | grep -E '^\[Bench\]|FAIL|Error' || true
