#!/usr/bin/env bash
# Installs what is missing, builds everything, checks that the Windows sources
# compile with the MinGW-w64 cross compiler and runs every test through ctest.
# Exits non-zero when the build, that check or any test fails; a failed check
# still lets the tests run.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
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
