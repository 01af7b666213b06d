#!/usr/bin/env bash
# Builds the Debian packages velmolark-cli_<version>_amd64.deb (the headless
# program, its man page and the systemd user unit) and
# velmolark-enterprise_<version>_amd64.deb (the window, which depends on the
# first) with CMake's packager:
#   scripts/paquete.sh [BUILD_DIR]             build them (default: build-paquete)
#   scripts/paquete.sh --comprobar [BUILD_DIR] build them, check their file
#       lists and dependencies (the command-line package needs no Qt Widgets,
#       Gui or Svg) and lintian's verdict, install them with dpkg -i, run the
#       installed velmolark-cli --version and validate the installed launcher
#       entries, then remove them again. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

comprobar=false
if [ "${1:-}" = "--comprobar" ]; then
  comprobar=true
  shift
fi
build=${1:-build-paquete}

bash scripts/install-deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMOLARK_BUILD_TESTS=OFF -DVELMOLARK_BUILD_BENCH=OFF
fi
cmake --build "$build" --target velmolark velmolark-cli velmolark_assets velmolark_paquete_archivos
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb_cli="$build/velmolark-cli_${version}_amd64.deb"
deb="$build/velmolark-enterprise_${version}_amd64.deb"
for paquete in "$deb_cli" "$deb"; do
  [ -f "$paquete" ] || { echo "missing $paquete" >&2; exit 1; }
  echo "$paquete"
done
$comprobar || exit 0

falla() {
  echo "$*" >&2
  exit 1
}

contenido() {
  dpkg-deb -c "$1" | awk '{print $NF}' | sed 's|^\./|/|'
}

# Every file a user relies on is in its package, and in that one only.
lista_cli=$(contenido "$deb_cli")
lista=$(contenido "$deb")
for esperado in \
  /usr/bin/velmolark-cli \
  /usr/share/man/man1/velmolark-cli.1.gz \
  /usr/lib/systemd/user/velmolark-watch.service \
  /usr/share/doc/velmolark-cli/copyright; do
  grep -qxF "$esperado" <<<"$lista_cli" || falla "velmolark-cli lacks $esperado"
  grep -qxF "$esperado" <<<"$lista" && falla "velmolark-enterprise also ships $esperado"
done
for esperado in \
  /usr/bin/velmolark \
  /usr/share/applications/velmolark-enterprise.desktop \
  /usr/share/applications/velmolark-enterprise-carpeta.desktop \
  /usr/share/kio/servicemenus/velmolark-enterprise.desktop \
  /usr/share/icons/hicolor/scalable/apps/velmolark-enterprise.svg \
  /usr/share/icons/hicolor/16x16/apps/velmolark-enterprise.png \
  /usr/share/icons/hicolor/48x48/apps/velmolark-enterprise.png \
  /usr/share/icons/hicolor/256x256/apps/velmolark-enterprise.png \
  /usr/share/man/man1/velmolark.1.gz \
  /usr/share/doc/velmolark-enterprise/copyright \
  /usr/share/velmolark-enterprise/assets/icons/app_icon_master.svg; do
  grep -qxF "$esperado" <<<"$lista" || falla "velmolark-enterprise lacks $esperado"
done
# Nothing drawn for Windows, and no empty placeholder, ships.
if grep -E '(\.gitkeep|\.ico|btn_windows\.svg)$' <<<"$lista"$'\n'"$lista_cli"; then
  falla "a package ships a Windows-only or placeholder file (above)"
fi

# Library dependencies were found, not left empty; the server's package pulls
# in no desktop library; the window's package stands on the command line's.
depende_cli=$(dpkg-deb -f "$deb_cli" Depends)
depende=$(dpkg-deb -f "$deb" Depends)
grep -q libqt5core5a <<<"$depende_cli" || falla "no library dependencies in velmolark-cli"
grep -q libqt5network5 <<<"$depende_cli" || falla "velmolark-cli does not depend on Qt Network"
if grep -Eo 'libqt5(widgets|gui|svg)5[a-z0-9]*' <<<"$depende_cli"; then
  falla "velmolark-cli depends on a desktop library (above): $depende_cli"
fi
grep -q libqt5widgets5 <<<"$depende" || falla "no library dependencies in velmolark-enterprise"
grep -qF "velmolark-cli (= $version)" <<<"$depende" ||
  falla "velmolark-enterprise does not depend on velmolark-cli (= $version): $depende"

lintian --fail-on error --tag-display-limit 0 "$deb_cli" "$deb"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO dpkg -i "$deb_cli" "$deb" || { $SUDO apt-get install -y -qq -f && $SUDO dpkg -i "$deb_cli" "$deb"; }
trap '$SUDO dpkg -r velmolark-enterprise velmolark-cli >/dev/null' EXIT
/usr/bin/velmolark-cli --version | grep -qx "velmolark-cli $version"
desktop-file-validate /usr/share/applications/velmolark-enterprise.desktop
desktop-file-validate /usr/share/applications/velmolark-enterprise-carpeta.desktop
echo "packages checked: $deb_cli $deb"
