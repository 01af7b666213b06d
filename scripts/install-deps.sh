#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Only packages that are missing are installed, so a second run costs nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev libqt5svg5-dev qttools5-dev-tools
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libsecret-1-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus-x11 gnome-keyring libglib2.0-bin
  rclone chromium
  fonts-dejavu-core fonts-noto-core fonts-noto-mono fonts-urw-base35  # what a desktop has: the tests run against it
  qttranslations5-l10n  # Qt's own dialogs and buttons in the chosen language
  curl openssl  # the engine benchmark's plain-tool peers
  g++-mingw-w64-x86-64-posix  # the syntax check of the Windows sources
  dbus-daemon gvfs gvfs-daemons  # the folder mark's GIO metadata store, on a test's own bus
  clang libclang-rt-14-dev  # the fuzz targets: clang with libFuzzer and the sanitizers
  dpkg-dev lintian desktop-file-utils  # the Debian package (scripts/paquete.sh) and its checks
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
