#!/usr/bin/env bash
# Benchmark (not a test): signs 1 MB and 30 MB PDFs to B-LTA against the
# trust-services lab on 127.0.0.1 and prints the engine's wall time, its time
# in HTTP exchanges, and peak memory, next to sha256sum of the same file, and
# the lab's request log of the first run. The lab keeps connections alive, as
# real services do. With LTV_BENCH_CHAIN=1 the key comes with its chain (as
# from a PKCS#12). Run after a build: bash bench/ltv_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
bin=build/default
work=$(mktemp -d)
"$bin/testing/trust-services-lab" --port 0 --pki-dir "$work/pki" --keep-alive >"$work/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/lab.log" && break; sleep 0.1; done
export VELMORA_TSA_URL
VELMORA_TSA_URL=$(sed -n 's/.*TSA: //p' "$work/lab.log")
base=$(sed -n 's/.*listening on //p' "$work/lab.log")
chain=()
if [ "${LTV_BENCH_CHAIN:-0}" = 1 ]; then
  cat "$work/pki/issuing-ca.pem" "$work/pki/root-ca.pem" >"$work/chain.pem"
  chain=("$work/chain.pem")
fi
# The lab's roots are the trust anchors: its time-stamping authority counts.
export VELMORA_TRUST_ANCHORS="$work/pki/root-ca.pem:$work/pki/tsa-root-ca.pem"

for mb in 1 30; do
  pdf="$work/in-${mb}mb.pdf"
  "$bin/testing/make-sample-pdf" "$pdf" $((mb * 1024 * 1024))
  echo "== ${mb} MB"
  for run in $(seq "$runs"); do
    /usr/bin/time -f "sha256sum %e s" sha256sum "$pdf" >/dev/null
    curl -s -X DELETE "$base/_lab/requests" >/dev/null
    "$bin/bench/ltv-bench" "$pdf" "$work/pki/signer.key.pem" "$work/pki/signer.pem" "${chain[@]}"
    if [ "$run" = 1 ]; then curl -s "$base/_lab/requests" | sed 's/^/  /'; fi
  done 2>&1
done
