#!/usr/bin/env bash
# Runs the desktop program's benchmarks from the optimised build (build/).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake --build "$ROOT/build" -j "${TILLORA_JOBS:-2}" --target tillora_shell_bench >/dev/null
"$ROOT/build/bin/tillora_shell_bench" --benchmark_min_time=1 "$@"
