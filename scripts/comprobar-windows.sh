#!/usr/bin/env bash
# Syntax check of the Windows sources with the MinGW-w64 cross compiler from
# Debian: every backend that is only built on Windows (*_win.cpp) and every
# shared source, whose _WIN32 branches are otherwise never compiled here.
# Nothing is linked.
#
# The C++ libraries we use are header-only or arch-neutral in their headers
# (nlohmann/json, libcurl, OpenSSL) and are taken from the Debian packages.
# Debian has no Qt headers for Windows: sources that reach Qt are checked
# against the Linux Qt headers, which mostly parse for a Windows target too.
# Where they do not (the error lies inside Qt's own headers, or another
# library's), the source cannot be checked here: it is named, and does not
# fail the check. An error in our own code always fails it.
#
# Usage: comprobar-windows.sh [SOURCE...]   (every source when none is given)
set -euo pipefail
cd "$(dirname "$0")/.."

COMPILADOR=x86_64-w64-mingw32-g++-posix
if ! command -v "$COMPILADOR" >/dev/null; then
    echo "comprobar-windows: falta $COMPILADOR (paquete g++-mingw-w64-x86-64-posix)" >&2
    exit 1
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# Only the library headers, never the rest of the host's /usr/include.
INC="$TMP/include"
mkdir -p "$INC/openssl"
ln -s /usr/include/nlohmann "$INC/nlohmann"
ln -s /usr/include/httplib.h "$INC/httplib.h"  # the emulator the screen captures run
CURL_DIR=$(dirname "$(find /usr/include -path '*/curl/curl.h' | head -n1)")
ln -s "$CURL_DIR" "$INC/curl"
for d in /usr/include/openssl /usr/include/*-linux-gnu/openssl; do
    [ -d "$d" ] || continue
    for h in "$d"/*; do ln -sf "$h" "$INC/openssl/$(basename "$h")"; done
done
QT=$(dirname "$(find /usr/include -path '*/qt5/QtCore' -type d | head -n1)")

# The configured header the sources include, with its build settings.
GEN="$TMP/generated"
mkdir -p "$GEN"
sed -e 's/@VELMOLARK_ENTROPIA_APLICACION@/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx/' \
    -e 's/@[A-Za-z_]*@/0/g' cmake/velmolark_config.h.in >"$GEN/velmolark_config.h"

if [ $# -gt 0 ]; then
    FUENTES=("$@")
else
    # What a Windows build compiles: every source but the *_unix.cpp backends.
    mapfile -t FUENTES < <(find src -name '*.cpp' ! -name '*_unix.cpp' | sort)
fi

RES="$TMP/resultados"
mkdir -p "$RES"
export COMPILADOR INC GEN QT RES

# One source: "ok" or "ok-qt" (it reached Qt's headers), "qt" (could not be
# checked: a library's headers fail for this target) or "fallo", with the
# compiler's words kept for the report.
comprobar() {
    local f=$1 clave salida
    clave=$(echo "$f" | tr '/' '_')
    if salida=$("$COMPILADOR" -std=c++17 -fsyntax-only -Wall -Wextra -Werror \
        -DUNICODE -D_UNICODE -DQT_NO_KEYWORDS -Isrc -Itools/drive_emulator -I"$GEN" -isystem "$INC" \
        -isystem "$QT" -isystem "$QT/QtCore" -isystem "$QT/QtNetwork" -isystem "$QT/QtGui" \
        -isystem "$QT/QtWidgets" -isystem "$QT/QtSvg" -MD -MF "$RES/$clave.d" "$f" 2>&1); then
        if grep -q "$QT/" "$RES/$clave.d" 2>/dev/null; then
            echo "$f" >"$RES/$clave.ok-qt"
        else
            echo "$f" >"$RES/$clave.ok"
        fi
        return 0
    fi
    # Errors located in our sources are ours; errors only inside the
    # libraries' headers (Qt's above all) are their missing Windows
    # configuration. A failure that names no place at all counts as ours.
    local situados
    situados=$(echo "$salida" | grep -E '^[^ :]+:[0-9]+:[0-9]+: (fatal )?error' || true)
    if [ -z "$situados" ] || echo "$situados" | grep -Eq "^(src|tools)/"; then
        { echo "FALLO $f"; echo "$salida" | head -n 30; } >"$RES/$clave.fallo"
    else
        { echo "$f"; echo "$salida" | grep -E 'error' | head -n 3; } >"$RES/$clave.qt"
    fi
}
export -f comprobar

printf '%s\n' "${FUENTES[@]}" | xargs -P "$(nproc)" -I{} bash -c 'comprobar "$1"' _ {}

shopt -s nullglob
contar() {
    local archivos=("$RES"/*."$1")
    echo "${#archivos[@]}"
}
ok=$(contar ok)
ok_qt=$(contar ok-qt)
fallidas=$(contar fallo)
sin_comprobar=$(contar qt)

for r in "$RES"/*.fallo; do cat "$r"; done
echo "Windows ($COMPILADOR, solo sintaxis): ${#FUENTES[@]} fuentes;" \
    "$ok compilan sin Qt, $ok_qt compilan con las cabeceras de Qt de Linux," \
    "$sin_comprobar no se pudieron comprobar, $fallidas con errores."
if [ "$sin_comprobar" -gt 0 ]; then
    echo "No comprobadas (las cabeceras de Qt o de otra biblioteca no sirven para Windows en ellas):"
    for r in "$RES"/*.qt; do sed 's/^/    /' "$r"; done
fi
[ "$fallidas" -eq 0 ]
