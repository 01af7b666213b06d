#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) with clang, libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each for a fixed time starting from
# its seed corpus. Exits non-zero when a target finds a crash, a sanitizer
# report or a broken property; the input that caused it is left in
# build-fuzz/hallazgos/<target>/.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Without clang it says so and exits 1 in CI (where the step must run) and 0
# elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."

SEGUNDOS="${1:-15}"
shift || true
OBJETIVOS=("$@")
if [ ${#OBJETIVOS[@]} -eq 0 ]; then
  OBJETIVOS=(cache credencial rfc3339 respuestas_proveedor configuracion webdav_xml exclusiones)
fi

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; install it with scripts/install-deps.sh"
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 0
fi

LANZADOR=()
if command -v ccache >/dev/null 2>&1; then
  LANZADOR=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVELMOLARK_FUZZ=ON \
  -DVELMOLARK_BUILD_TESTS=OFF -DVELMOLARK_BUILD_BENCH=OFF "${LANZADOR[@]}" >/dev/null
cmake --build build-fuzz --target velmolark_fuzz

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export VELMOLARK_ALMACEN_CLAVE=archivo QT_QPA_PLATFORM=offscreen

fallidos=0
for objetivo in "${OBJETIVOS[@]}"; do
  binario="build-fuzz/tests/fuzz/velmolark_fuzz_${objetivo}"
  # The inputs the run finds go to a work copy, never into the repository.
  trabajo="build-fuzz/corpus/${objetivo}"
  hallazgos="build-fuzz/hallazgos/${objetivo}"
  mkdir -p "$trabajo" "$hallazgos"
  registro="build-fuzz/fuzz_${objetivo}.log"
  if "$binario" -max_total_time="$SEGUNDOS" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$hallazgos/" "$trabajo" "tests/fuzz/corpus/${objetivo}" >"$registro" 2>&1; then
    echo "fuzz ${objetivo}: ok ($(grep -o 'Done [0-9]* runs' "$registro" | tail -1 || true))"
  else
    echo "fuzz ${objetivo}: FAILED, input in ${hallazgos}/"
    tail -n 40 "$registro"
    fallidos=$((fallidos + 1))
  fi
done

if [ "$fallidos" -ne 0 ]; then
  echo "fuzz: ${fallidos} of ${#OBJETIVOS[@]} targets found a fault"
  exit 1
fi
echo "fuzz: every target ran ${SEGUNDOS} s without a fault"
