#!/usr/bin/env bash
# Benchmark (not a test): whole-process time and peak memory of direzezoz-sign
# on 1 MB and 30 MB PDFs with a software key and an unreachable TSA (its time
# is mostly the TSA client's retry waits, about 6 s), next to sha256sum of the
# same file; then the same sizes signed to B-LTA against the
# trust-services lab (bench/ltv_bench.sh). Run after a build:
# bash bench/sign_bench.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
bin=build/default
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A self-signed signer without AIA: the chain step makes no request.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -days 30 -subj "/CN=Bench Signer" -addext "keyUsage=critical,nonRepudiation" 2>/dev/null

measure() {  # label command... ; prints median wall seconds and max RSS in MB
  local label=$1; shift
  local times=() rss=()
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >/dev/null 2>&1
    read -r t m <"$work/t"
    times+=("$t"); rss+=("$m")
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  local peak
  peak=$(printf '%s\n' "${rss[@]}" | sort -n | tail -1)
  printf '%-28s median %6.3f s   peak %7.1f MB\n' "$label" "$median" "$(echo "$peak/1024" | bc -l)"
}

for mb in 1 30; do
  pdf="$work/in-${mb}mb.pdf"
  "$bin/testing/make-sample-pdf" "$pdf" $((mb * 1024 * 1024))
  echo "== ${mb} MB ($(stat -c %s "$pdf") bytes)"
  measure "sha256sum" sha256sum "$pdf"
  measure "direzezoz-sign (dead TSA)" env VELMORA_TSA_URL=http://127.0.0.1:9/tsa "$bin/cli/direzezoz-sign" \
    --key "$work/key.pem" --cert "$work/cert.pem" --output-dir "$work" "$pdf"
done

# The whole program to B-LTA against the lab, side by side with sha256sum of
# the same 34 MB file: the signing hashes each byte about once.
"$bin/testing/trust-services-lab" --port 0 --pki-dir "$work/pki" >"$work/lab.log" 2>&1 &
lab=$!
trap 'kill $lab 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q listening "$work/lab.log" && break; sleep 0.1; done
tsa=$(sed -n 's/.*TSA: //p' "$work/lab.log")
mkdir -p "$work/out"
pdf="$work/in-34mb.pdf"
"$bin/testing/make-sample-pdf" "$pdf" $((34 * 1024 * 1024))
echo "== 34 MB to B-LTA against the lab ($(stat -c %s "$pdf") bytes)"
measure "sha256sum" sha256sum "$pdf"
measure "direzezoz-sign (B-LTA)" env VELMORA_TSA_URL="$tsa" \
  VELMORA_TRUST_ANCHORS="$work/pki/root-ca.pem:$work/pki/tsa-root-ca.pem" \
  "$bin/cli/direzezoz-sign" --key "$work/pki/signer.key.pem" --cert "$work/pki/signer.pem" \
  --output-dir "$work/out" "$pdf"
echo "(target: B-LTA at most 1.5 x sha256sum; peak memory at most 2 x file + 40 MB)"

echo "== B-LTA against the lab, the engine alone"
bash "$(dirname "$0")/ltv_bench.sh" "$runs"
