#!/usr/bin/env bash
# Receipt printing from the desktop window: Test Print to the last byte at a
# private CUPS queue, against `lp -o raw` of the same bytes from a shell.
#
#   bash bench/printing.sh             (./tillora bench printing builds first)
#   PRINT_BENCH_ROUNDS=20 …            rounds (default 10)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# The optimised program when it is built, else the test build.
[ -x build/bin/tillora_pos_desktop ] && export TILLORA_DESKTOP_BIN="${TILLORA_DESKTOP_BIN:-$ROOT/build/bin/tillora_pos_desktop}"
NO_COLOR=1 FORCE_COLOR=0 npx vitest run --config bench/printing/vitest.config.ts --reporter=dot 2>&1 | grep -E '^\[Bench\]|FAIL|Error' || true
