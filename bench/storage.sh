#!/usr/bin/env bash
# Photo upload and download throughput through /storage/v1 with 1 MB photos,
# against a baseline of writing (with fsync) and reading the same bytes on the same
# disk from Node, measured in the same run.
#
#   bash bench/storage.sh          (./tillora bench storage builds first)
#   STORAGE_BENCH_PHOTOS=200   (at 50 the ratios moved by up to half between runs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/backend.inc"
export PHOTOS="${STORAGE_BENCH_PHOTOS:-200}" ANON_KEY JWT_SECRET SCRATCH="$WORK"
ANON_KEY="$(cat "$DATA/anon_key")"
JWT_SECRET="$(cat "$DATA/secrets/jwt_secret")"
cd "$ROOT" && node bench/storage-throughput.mjs
