#!/usr/bin/env bash
# Builds the Debian package velmolark-enterprise_<version>_amd64.deb with
# CMake's packager:
#   scripts/paquete.sh [BUILD_DIR]             build it (default: build-paquete)
#   scripts/paquete.sh --comprobar [BUILD_DIR] build it, check its file list and
#       lintian's verdict, install it with dpkg -i, run the installed
#       velmolark-cli --version and validate the installed launcher entries,
#       then remove it again. Exits non-zero on any failure.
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
deb="$build/velmolark-enterprise_${version}_amd64.deb"
[ -f "$deb" ] || { echo "missing $deb" >&2; exit 1; }
echo "$deb"
$comprobar || exit 0

# Every file a user relies on is in the package.
lista=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|')
for esperado in \
  /usr/bin/velmolark /usr/bin/velmolark-cli \
  /usr/share/applications/velmolark-enterprise.desktop \
  /usr/share/applications/velmolark-enterprise-carpeta.desktop \
  /usr/share/kio/servicemenus/velmolark-enterprise.desktop \
  /usr/share/icons/hicolor/scalable/apps/velmolark-enterprise.svg \
  /usr/share/icons/hicolor/16x16/apps/velmolark-enterprise.png \
  /usr/share/icons/hicolor/48x48/apps/velmolark-enterprise.png \
  /usr/share/icons/hicolor/256x256/apps/velmolark-enterprise.png \
  /usr/share/man/man1/velmolark.1.gz /usr/share/man/man1/velmolark-cli.1.gz \
  /usr/lib/systemd/user/velmolark-watch.service \
  /usr/share/doc/velmolark-enterprise/copyright \
  /usr/share/velmolark-enterprise/assets/icons/app_icon_master.svg; do
  if ! grep -qxF "$esperado" <<<"$lista"; then
    echo "the package lacks $esperado" >&2
    exit 1
  fi
done
# Library dependencies were found, not left empty.
dpkg-deb -f "$deb" Depends | grep -q libqt5core5a || {
  echo "no library dependencies in the package" >&2
  exit 1
}

lintian --fail-on error --tag-display-limit 0 "$deb"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
$SUDO dpkg -i "$deb" || { $SUDO apt-get install -y -qq -f && $SUDO dpkg -i "$deb"; }
trap '$SUDO dpkg -r velmolark-enterprise >/dev/null' EXIT
/usr/bin/velmolark-cli --version | grep -qx "velmolark-cli $version"
desktop-file-validate /usr/share/applications/velmolark-enterprise.desktop
desktop-file-validate /usr/share/applications/velmolark-enterprise-carpeta.desktop
echo "package checked: $deb"
