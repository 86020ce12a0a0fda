#!/usr/bin/env bash
# The program's main job on an embedded default: builds everything, starts the
# local trust-services lab (its PKI is made once, in demo-output/pki) and puts
# the lab signer's key on a demo token (SoftHSM2, made once in
# demo-output/token). With a display it starts the desktop program on that
# token; without one it makes a sample PDF and signs it on the token with
# direzezoz-sign (and once with the key file, for comparison).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/default
out=demo-output
port="${VELMORA_DEMO_PORT:-38443}"
mkdir -p "$out"

"$bin/testing/trust-services-lab" --port "$port" --pki-dir "$out/pki" --update-version 0.2.0 \
  >"$out/lab.log" 2>&1 &
lab_pid=$!
trap 'kill "$lab_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "listening" "$out/lab.log" 2>/dev/null && break
  if ! kill -0 "$lab_pid" 2>/dev/null; then cat "$out/lab.log"; exit 1; fi
  sleep 0.1
done

[ -f "$out/sample.pdf" ] || "$bin/testing/make-sample-pdf" "$out/sample.pdf"

# Everything talks to the lab on this machine only.
export VELMORA_TSA_URL="http://127.0.0.1:$port/tsa"
export VELMORA_UPDATE_FEED_URL="http://127.0.0.1:$port/appcast/direzezoz/stable/linux"
VELMORA_UPDATE_PUBLIC_KEY=$(cat "$out/pki/update-public-key.txt")
export VELMORA_UPDATE_PUBLIC_KEY
export VELMORA_UPDATE_DOWNLOAD_DIR="$out/downloads"
# The lab's two roots are this demo's trust anchors (the signer's and the
# time-stamping authority's): trusted through the setting, no check is off.
export VELMORA_TRUST_ANCHORS="$out/pki/root-ca.pem:$out/pki/tsa-root-ca.pem"
export VELMORA_DEMO_PIN="${VELMORA_DEMO_PIN:-123456}"
SOFTHSM2_CONF=$(bash scripts/demo-token.sh "$out/token" "$out/pki")
export SOFTHSM2_CONF

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${VELMORA_DEMO_HEADLESS:-}" ]; then
  echo
  echo "Starting the desktop program on the demo token \"Velmora Demo Token\"."
  echo "Its PIN is $VELMORA_DEMO_PIN. Drop $out/sample.pdf on the window, click where the"
  echo "badge goes and press Sign. Close the window to end the demo."
  "$bin/runner/direzezoz"
  exit 0
fi

echo
echo "The demo token's signing certificates:"
"$bin/cli/direzezoz-sign" --token --list

echo
echo "Signing $out/sample.pdf on the demo token (trust services on 127.0.0.1:$port):"
"$bin/cli/direzezoz-sign" --token --pin-env VELMORA_DEMO_PIN --output-dir "$out" "$out/sample.pdf"

echo
echo "The signed file, verified against the lab's roots:"
signed_file=$(ls -t "$out"/sample\ \(signed\)*.pdf | head -1)
"$bin/cli/direzezoz-sign" --verify "$signed_file"

echo
echo "And once with the same key from its file:"
"$bin/cli/direzezoz-sign" --key "$out/pki/signer.key.pem" --cert "$out/pki/signer.pem" \
  --output-dir "$out" "$out/sample.pdf"
