#!/usr/bin/env bash
# Pictures of the desktop frame for review: the splash, the start-up error
# (with an injected failure), the home frame, the workspace (drop error, an
# open filled form with a pinned placement, signing, a signed document with
# its badge, zoomed in; a manual with the side panel, the find bar and the
# print dialog), the token panel's states,
# a batch (progress, notice, details) and settings with the update tile, in the light
# and the dark theme and in English, Russian and Serbian, at 100 % and 200 %. Runs `direzezoz`
# under Xvfb with a fresh profile per picture set.
#   bash scripts/screenshots.sh [output-dir]     (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots}

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target direzezoz direzezoz-sign make-sample-pdf trust-services-lab

program=build/default/runner/direzezoz
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
sample="$profile/sample.pdf"
# A contract with a filled amount field and a ticked box: the workspace
# pictures show what form fillers wrote.
build/default/testing/make-sample-pdf --form "$sample"

# The settings pictures check for updates against the lab's feed, which offers
# 0.2.0, signed with the lab's key; nothing leaves this machine.
build/default/testing/trust-services-lab --pki-dir "$profile/pki" --update-version 0.2.0 \
  >"$profile/lab.log" 2>&1 &
lab_pid=$!
trap 'kill "$lab_pid" 2>/dev/null || true; rm -rf "$profile"' EXIT
for _ in $(seq 1 100); do
  grep -q "listening" "$profile/lab.log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q "listening" "$profile/lab.log"; then
  echo "the trust-services lab did not start:" >&2
  cat "$profile/lab.log" >&2
  exit 1
fi
lab_url=$(grep -o 'http://127.0.0.1:[0-9]*' "$profile/lab.log" | head -1)
export VELMORA_TSA_URL="$lab_url/tsa"
export VELMORA_UPDATE_FEED_URL
VELMORA_UPDATE_FEED_URL="$(grep -o 'http://127.0.0.1:[0-9]*' "$profile/lab.log" | head -1)/appcast/direzezoz/stable/linux"
export VELMORA_UPDATE_PUBLIC_KEY
VELMORA_UPDATE_PUBLIC_KEY="$(cat "$profile/pki/update-public-key.txt")"
export VELMORA_UPDATE_DOWNLOAD_DIR="$profile/downloads" XDG_STATE_HOME="$profile/state"
# The lab's roots are the trust anchors of these pictures.
export VELMORA_TRUST_ANCHORS="$profile/pki/root-ca.pem:$profile/pki/tsa-root-ca.pem"

# The program runs on the system's tokens: here the demo token (SoftHSM2 with
# the lab signer's key), so the home pictures show its certificate's card.
SOFTHSM2_CONF=$(bash scripts/demo-token.sh "$profile/token" "$profile/pki")
export SOFTHSM2_CONF

# The same contract signed on the demo token with a visible badge, for the
# pictures of a signed document as the viewer draws it.
signed="$profile/signed.pdf"
VELMORA_DEMO_PIN=123456 build/default/cli/direzezoz-sign --token --pin-env VELMORA_DEMO_PIN \
  --rect 300,520,250,40 --output "$signed" "$sample" >"$profile/sign.log" 2>&1 || {
  cat "$profile/sign.log" >&2
  exit 1
}
# And the same signed contract with its page replaced afterwards.
changed="$profile/changed.pdf"
build/default/testing/make-sample-pdf --changed-after-signing "$signed" "$changed"

# A real manual with an outline: the side panel, the find bar and the print
# dialog over it.
manual=../shared/corpus/to-sign/debian-libtasn1-doc-libtasn1.pdf
[ -f "$manual" ] || { echo "missing $manual (the shared corpus beside the clone)" >&2; exit 1; }

# At 100 % and at 200 % (QT_SCALE_FACTOR=2 on a screen twice as large).
for scale in 1 2; do
for theme in light dark; do
  theme_value=1; [ "$theme" = dark ] && theme_value=2
  for locale in en ru sr; do
    set_dir="$out/$theme-$locale"
    screen="-screen 0 1400x900x24"
    if [ "$scale" = 2 ]; then set_dir="$set_dir-200"; screen="-screen 0 2800x1800x24"; fi
    mkdir -p "$set_dir" "$profile/Velmora"
    printf '[General]\nlocale=%s\ntheme=%s\n' "$locale" "$theme_value" \
      >"$profile/Velmora/PDF Signer.ini"
    XDG_CONFIG_HOME="$profile" QT_SCALE_FACTOR=$scale xvfb-run -a -s "$screen" \
      "$program" --review-screenshots "$set_dir" --review-document "$sample" \
      --review-signed-document "$signed" --review-changed-document "$changed" \
      --review-manual "$manual" >/dev/null
    XDG_CONFIG_HOME="$profile" QT_SCALE_FACTOR=$scale xvfb-run -a -s "$screen" \
      "$program" --review-screenshots "$set_dir" --review-fail-startup >/dev/null
    echo "$set_dir: $(ls "$set_dir" | tr '\n' ' ')"
  done
done
done
