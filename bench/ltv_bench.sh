#!/usr/bin/env bash
# Benchmark (not a test): signs 1 MB and 30 MB PDFs to B-LTA against the
# trust-services lab on 127.0.0.1 and prints the engine's wall time, its time
# in HTTP exchanges, and peak memory, next to sha256sum of the same file.
# Run after a build: bash bench/ltv_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
bin=build/default
work=$(mktemp -d)
"$bin/testing/trust-services-lab" --port 0 --pki-dir "$work/pki" >"$work/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/lab.log" && break; sleep 0.1; done
export VELMORA_TSA_URL
VELMORA_TSA_URL=$(sed -n 's/.*TSA: //p' "$work/lab.log")
# The lab's roots are the trust anchors: its time-stamping authority counts.
export VELMORA_TRUST_ANCHORS="$work/pki/root-ca.pem:$work/pki/tsa-root-ca.pem"

for mb in 1 30; do
  pdf="$work/in-${mb}mb.pdf"
  "$bin/testing/make-sample-pdf" "$pdf" $((mb * 1024 * 1024))
  echo "== ${mb} MB"
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "sha256sum %e s" sha256sum "$pdf" >/dev/null
    "$bin/bench/ltv-bench" "$pdf" "$work/pki/signer.key.pem" "$work/pki/signer.pem"
  done 2>&1
done
