#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: does nothing when everything is already installed.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates
  # the tree's formatting, checked before anything is built
  clang-format-14
  # libraries
  libssl-dev libcurl4-openssl-dev zlib1g-dev libqpdf-dev libfreetype-dev libpng-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  # tools the tests use to check outputs independently
  openssl qpdf poppler-utils time bc
  # badge fonts, cut from Inter at build time
  fonts-inter python3-fonttools
  # the desktop application: Qt 6 widgets, Poppler's Qt 6 binding (pages drawn as
  # readers draw them, forms and annotations included), coroutines, key store,
  # translations
  qt6-base-dev libpoppler-qt6-dev qcoro-qt6-dev qtkeychain-qt6-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  # Qt's own dialogs in Russian (file chooser, message boxes); Serbian we keep ourselves
  qt6-translations-l10n
  # printing: Qt's print support and its CUPS plugin, and the face the printed
  # pages' words are set in
  libqt6printsupport6 fonts-dejavu-core
  # the Windows plugins built against the real SDK headers, and their Windows
  # code run under Wine
  mingw-w64 wine wine64
  # the Windows build's libraries, cross-built from Debian's source packages
  # (scripts/windows-sysroot.sh: zlib comes built, the rest unpacked by
  # dpkg-source), and its installer tools
  libz-mingw-w64-dev msitools
  # screenshots of the desktop frame
  xvfb xauth
  # the Debian package: its dependencies computed, and checked as a distribution would
  dpkg-dev lintian desktop-file-utils file
  # the window driven as a screen reader drives it: the AT-SPI bus and
  # registry, their Python binding, a session bus and a window manager
  at-spi2-core python3-pyatspi dbus-daemon openbox
  # real tokens on Linux: PKCS#11 (p11-kit's modules, SoftHSM for tests and the
  # demo, OpenSC's tools and smart-card module) and PC/SC (pcsc-lite, virtual
  # reader and card for tests)
  libp11-kit-dev p11-kit p11-kit-modules softhsm2 opensc pcscd libpcsclite-dev
  vsmartcard-vpcd vsmartcard-vpicc
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
