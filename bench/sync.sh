#!/usr/bin/env bash
# Synchroniser benchmarks against a throw-away backend:
#   - push throughput per queued sale against a bare supabase-js insert (same run);
#   - the first load (seed) of a shop with 50,000 stock items and 200,000 sales
#     in Chromium: time, what was loaded, the page's JS heap.
#
#   bash bench/sync.sh                 (./tillora bench sync builds first)
#   SYNC_BENCH_SALES=2000 …            sales of the push benchmark (default 1000)
#   SYNC_BENCH_ITEMS / SYNC_BENCH_SALES_SEED   sizes of the seed benchmark
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
npx vitest run --config bench/sync/vitest.config.ts --reporter=dot 2>&1 | grep -E '^\[Bench\]|FAIL|Error' || true
