#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts VelmoLark Enterprise.
#
#   ./run.sh [--hidden] [FOLDER]   the program, with your own data and account
#   ./run.sh --demo [...]          the program against a sample Drive served on
#                                  this machine: no Google account, no network,
#                                  nothing kept once the window is closed
set -euo pipefail
cd "$(dirname "$0")"

demo=0
argumentos=()
for argumento in "$@"; do
    if [[ $argumento == --demo ]]; then
        demo=1
    else
        argumentos+=("$argumento")
    fi
done

bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVELMOLARK_BUILD_TESTS=OFF -DVELMOLARK_BUILD_BENCH=OFF
objetivos=(velmolark velmolark_assets)
if ((demo)); then
    objetivos+=(velmolark-drive-emulator)
fi
cmake --build build-release --target "${objetivos[@]}"

if ((!demo)); then
    exec ./build-release/src/velmolark "${argumentos[@]}"
fi

# --- Demo ---------------------------------------------------------------------
# Everything the program writes goes below one throw-away folder: the data
# directory, the per-user folder (crash report, other clouds' tokens) and the
# key that protects the demo's sign-in, which is kept in a file there instead
# of the desktop keyring.
temporal=$(mktemp -d "${TMPDIR:-/tmp}/velmolark-demo.XXXXXX")
pid_emulador=""
terminar_demo() {
    if [[ -n $pid_emulador ]]; then
        kill -TERM "$pid_emulador" 2>/dev/null || true
        wait "$pid_emulador" 2>/dev/null || true
    fi
    rm -rf "$temporal"
}
trap terminar_demo EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Port 0: the emulator takes a free loopback port and prints its addresses.
./build-release/tools/drive_emulator/velmolark-drive-emulator --demo --port 0 \
    >"$temporal/emulador.log" 2>&1 &
pid_emulador=$!
for _ in $(seq 1 100); do
    if grep -q '^VELMOLARK_GOOGLE_TOKEN_URL=' "$temporal/emulador.log"; then
        break
    fi
    if ! kill -0 "$pid_emulador" 2>/dev/null; then
        cat "$temporal/emulador.log" >&2
        echo "El Drive de demostración no pudo arrancar." >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q '^VELMOLARK_GOOGLE_TOKEN_URL=' "$temporal/emulador.log"; then
    echo "El Drive de demostración no respondió a tiempo." >&2
    exit 1
fi
while IFS='=' read -r variable valor; do
    case $variable in
        VELMOLARK_GOOGLE_API_URL | VELMOLARK_GOOGLE_AUTH_URL | VELMOLARK_GOOGLE_TOKEN_URL)
            export "$variable=$valor"
            ;;
    esac
done <"$temporal/emulador.log"

mkdir -p "$temporal/datos" "$temporal/usuario"
export VELMOLARK_DATA_DIR="$temporal/datos"
export LOCALAPPDATA="$temporal/usuario"
export VELMOLARK_ALMACEN_CLAVE=archivo
# There is no update server behind the demo.
export VELMOLARK_UPDATE_URL=""

if [[ -S "${XDG_RUNTIME_DIR:-/nonexistent}/VelmoLarkEnterprise_SingleInstance_IPC" ]]; then
    echo "Aviso: VelmoLark parece abierto ya; ciérralo antes o la demo le pasará el control." >&2
fi
echo "Demo: Drive de ejemplo en $VELMOLARK_GOOGLE_API_URL; datos en $temporal (se borran al salir)."
echo "Demo: pulsa \"Conectar\" e inicia sesión; el navegador aprobará el acceso sin pedir contraseña."

estado=0
./build-release/src/velmolark "${argumentos[@]}" || estado=$?
exit "$estado"
