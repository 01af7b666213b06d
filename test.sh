#!/usr/bin/env bash
# Installs what is missing, runs each fuzz target for a short fixed time under
# the sanitizers, builds everything and runs every test through ctest.
# Exits non-zero when a build, a fuzz target or any test fails.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
bash scripts/fuzz.sh 15
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test
cd build-test
ctest --output-on-failure -j "$(nproc)" --timeout 600
cd ..
bash scripts/paquete.sh --comprobar build-test
