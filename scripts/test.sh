#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test:
# once in the default build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

echo "== formatting and layers"
bash scripts/check-format.sh
python3 scripts/check-layers.py

for preset in default asan; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== ${preset}: test"
  ctest --preset "$preset"
done

echo "== the Debian package: built, checked by lintian, installed, run and removed"
bash scripts/package.sh
package=$(ls "$PWD"/build/package/velmora-pdf-signer_*_amd64.deb)
version=$(dpkg-deb -f "$package" Version)
# A copy the machine's user installed is left as it was found.
if dpkg-query -W -f='${Status}' velmora-pdf-signer 2>/dev/null | grep -q "install ok installed"; then
  echo "velmora-pdf-signer is installed on this machine; the package check would replace" >&2
  echo "and then remove it: remove it first, or run the tests on a machine without it" >&2
  exit 1
fi
apt-get install -y -qq --no-install-recommends "$package" >/dev/null
trap 'apt-get remove -y -qq velmora-pdf-signer >/dev/null 2>&1 || true' EXIT
for program in direzezoz direzezoz-sign; do
  said=$(QT_QPA_PLATFORM=offscreen "/usr/bin/$program" --version 2>/dev/null | tail -1)
  case "$said" in
    *" $version") echo "$program --version: $said" ;;
    *) echo "$program --version says \"$said\", the package is $version" >&2; exit 1 ;;
  esac
done
desktop-file-validate /usr/share/applications/app.velmora.PdfSigner.desktop
apt-get remove -y -qq velmora-pdf-signer >/dev/null
trap - EXIT
[ ! -e /usr/bin/direzezoz ] || { echo "the package did not remove /usr/bin/direzezoz" >&2; exit 1; }
echo "package $version: lintian, install, --version, desktop entry and removal passed"

echo "== mingw-w64 and Wine: the Windows plugins built, then their Windows code run"
bash scripts/test-wine.sh
