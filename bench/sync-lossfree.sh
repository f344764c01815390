#!/usr/bin/env bash
# The loss-free suite at size: two tills record 10,000 sales between them
# behind a fault proxy (refused, delayed and cut connections) with a server
# restart, then every sale and every stock unit is counted on the server.
#
#   bash bench/sync-lossfree.sh          (./tillora bench lossfree builds first)
#   TILLORA_LOSSFREE_SALES=…             sales per till (default 5000)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
TILLORA_LOSSFREE_SALES="${TILLORA_LOSSFREE_SALES:-5000}" NO_COLOR=1 FORCE_COLOR=0 \
  npx vitest run --config client/e2e/vitest.config.ts loss-free.e2e --reporter=dot 2>&1 | grep -E '\[LossFree\]|Tests |FAIL|AssertionError|Expected|Received' || true
