#!/usr/bin/env bash
# Receipt rendering benchmarks in Chromium: a whole receipt to ESC/POS bytes and
# to the printer PNG, against drawing the same text lines on a bare canvas and
# encoding it, in the same page and run (ratios; the PNG aims at 2× or less).
#
#   bash bench/receipts.sh            (./tillora bench receipts builds first)
#   RECEIPT_BENCH_ROUNDS=60 …         rounds per receipt (default 30)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
npx vitest run --config bench/receipts/vitest.config.ts --reporter=dot 2>&1 | grep -E '\[Bench\]|FAIL|Error' || true
