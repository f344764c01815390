#!/usr/bin/env bash
# Repairs list benchmark: with 20,000 repairs on the till, a status filter
# change and each search keystroke to the rows shown, against a plain filter
# of the same array (ratio in one run).
#
#   bash bench/repairs.sh              (./tillora bench repairs)
#   REPAIRS_BENCH_SIZE=50000 …         number of repairs (default 20,000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
NO_COLOR=1 FORCE_COLOR=0 npx vitest run --config bench/repairs/vitest.config.ts --reporter=dot 2>&1 | grep -E '\[Bench\]|FAIL|Error' || true
