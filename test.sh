#!/usr/bin/env bash
# Installs what is missing, runs each fuzz target for a short fixed time under
# the sanitizers, builds everything, checks that the Windows sources compile
# with the MinGW-w64 cross compiler and runs every test through ctest.
# Exits non-zero when a build, a fuzz target, that check or any test fails; a
# failed Windows check still lets the tests run.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
bash scripts/fuzz.sh 15
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test
windows=0
bash scripts/comprobar-windows.sh || windows=$?
cd build-test
ctest --output-on-failure -j "$(nproc)" --timeout 600
if [ "$windows" -ne 0 ]; then
    echo "La comprobación de las fuentes de Windows falló (ver arriba)." >&2
    exit "$windows"
fi
