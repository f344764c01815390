#!/usr/bin/env bash
# Desktop program: asset serving against bare Brotli, PNG → Star raster against libpng.
set -euo pipefail
exec bash "$(dirname "$0")/shell/run.sh" "$@"
