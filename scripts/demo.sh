#!/usr/bin/env bash
# The program's main job on an embedded default: builds everything, starts the
# local trust-services lab (its PKI is made once, in demo-output/pki), makes a
# sample PDF and signs it with the lab's demo signer key through direzezoz-sign.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

bin=build/default
out=demo-output
port="${VELMORA_DEMO_PORT:-38443}"
mkdir -p "$out"

"$bin/testing/trust-services-lab" --port "$port" --pki-dir "$out/pki" >"$out/lab.log" 2>&1 &
lab_pid=$!
trap 'kill "$lab_pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q "listening" "$out/lab.log" 2>/dev/null && break
  if ! kill -0 "$lab_pid" 2>/dev/null; then cat "$out/lab.log"; exit 1; fi
  sleep 0.1
done

[ -f "$out/sample.pdf" ] || "$bin/testing/make-sample-pdf" "$out/sample.pdf"

echo
echo "Signing $out/sample.pdf with the demo signer (trust services on 127.0.0.1:$port):"
VELMORA_TSA_URL="http://127.0.0.1:$port/tsa" "$bin/cli/direzezoz-sign" \
  --key "$out/pki/signer.key.pem" --cert "$out/pki/signer.pem" --output-dir "$out" \
  "$out/sample.pdf"
