#!/usr/bin/env bash
# Change-feed delivery latency: 100 subscribers on one shop (each its own signed-in
# member, the worst case for the per-subscriber row check), from the INSERT to the
# last subscriber's callback, against a baseline of the same INSERT to a plain
# LISTEN on the database, measured in the same run.
#
#   bash bench/realtime.sh        (./tillora bench realtime builds first)
#   REALTIME_BENCH_SUBSCRIBERS=100 REALTIME_BENCH_ROUNDS=50
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/backend.inc"
export SUBSCRIBERS="${REALTIME_BENCH_SUBSCRIBERS:-100}" ROUNDS="${REALTIME_BENCH_ROUNDS:-50}"
export ANON_KEY JWT_SECRET
ANON_KEY="$(cat "$DATA/anon_key")"
JWT_SECRET="$(cat "$DATA/secrets/jwt_secret")"
cd "$ROOT" && node bench/realtime-latency.mjs
