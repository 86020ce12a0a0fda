#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test:
# once in the default build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

for preset in default asan; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== ${preset}: test"
  ctest --preset "$preset"
done

echo "== mingw-w64: the token plugin against the Windows headers"
bash scripts/build-plugin-mingw.sh
