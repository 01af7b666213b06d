#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts VelmoLark Enterprise.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMOLARK_BUILD_TESTS=OFF -DVELMOLARK_BUILD_BENCH=OFF
cmake --build build-release --target velmolark velmolark_assets
exec ./build-release/src/velmolark "$@"
