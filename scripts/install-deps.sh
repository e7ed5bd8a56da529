#!/usr/bin/env bash
# Installs every Debian package the suite needs to build, test and run. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git clang lld libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools
  libqt5sql5-ibase libqt5sql5-mysql libqt5sql5-odbc libqt5sql5-sqlite
  libqt5svg5-dev libqt5charts5-dev libqwt-qt5-dev libquazip5-dev
  libxerces-c-dev libboost-date-time-dev libboost-dev libeigen3-dev libssl-dev openssl
  firebird-dev firebird3.0-server-core firebird3.0-utils
  mariadb-server mariadb-client unixodbc unixodbc-dev odbc-mariadb libsqliteodbc
  libpam0g-dev libpam-wrapper zbar-tools
  libqrcodegencpp-dev liboscpack-dev libfftw3-dev libedf-dev liblapacke-dev libopenblas-dev
  libopencv-dnn-dev xvfb trayer x11-utils libxml2-utils libqt5x11extras5-dev
  biosig-tools locales valgrind python3-numpy python3-scipy
  libprotobuf-dev protobuf-compiler curl
  fonts-liberation xdotool imagemagick poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# A comma-decimal locale for the tests that parse numbers without the locale.
ensure_locale() {
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  ensure_locale
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_locale
