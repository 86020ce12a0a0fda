#!/usr/bin/env bash
# Builds the Debian package with CPack and checks it with lintian:
#   build/package/velmora-pdf-signer_<version>_amd64.deb
# Fails on any lintian error; the warnings it prints are known and explained
# in docs/ARCHITECTURE.md (packaging).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# What users install takes its update feed and key from the build alone, and
# its render helper obeys no test document.
cmake --preset default -DCMAKE_INSTALL_PREFIX=/usr -DVELMORA_UPDATE_TRUST_FROM_ENVIRONMENT=OFF \
  -DVELMORA_RENDER_TEST_HOOKS=OFF \
  >/dev/null
cmake --build --preset default
rm -rf build/package
(cd build/default && cpack -G DEB -B "$PWD/../package" >/dev/null)
package=$(ls build/package/velmora-pdf-signer_*_amd64.deb)
echo "== lintian $package"
lintian --fail-on error --no-tag-display-limit "$package"
echo "$package"
