#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest.
# Exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test
cd build-test
ctest --output-on-failure -j "$(nproc)" --timeout 600
