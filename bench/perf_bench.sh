#!/usr/bin/env bash
# Benchmark (not a test): the command line side by side with what the same
# work costs at the least, in one run, the commands alternating so that both
# see the same machine: B-LTA signing of generated 1, 34 and 100 MB files
# against the trust-services lab next to the floor (copying the file and one
# SHA-256 pass over it); --verify of the 34 MB B-LTA output next to one
# `openssl dgst` of it; --extend of a 34 MB B-B file next to signing it.
# Prints medians of RUNS runs (at least 5) of the wall time (a nanosecond
# clock), the ratio to the floor and the peak memory (/usr/bin/time %M) of each.
# Run after a build: bash bench/perf_bench.sh [RUNS] (BUILD=build/dir to pick one).
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
if ((runs < 5)); then runs=5; fi
bin="${BUILD:-build/default}"
sign="$bin/cli/direzezoz-sign"
for program in "$sign" "$bin/testing/trust-services-lab" "$bin/testing/make-sample-pdf"; do
  [[ -x $program ]] || { echo "perf_bench: $program is missing; build first" >&2; exit 2; }
done
work=$(mktemp -d)
lab=""
cleanup() {
  if [[ -n $lab ]]; then kill "$lab" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/testing/trust-services-lab" --port 0 --pki-dir "$work/pki" >"$work/lab.log" 2>&1 &
lab=$!
for _ in $(seq 100); do grep -q listening "$work/lab.log" && break; sleep 0.1; done
base=$(sed -n 's/.*listening on //p' "$work/lab.log")
export VELMORA_TSA_URL
VELMORA_TSA_URL=$(sed -n 's/.*TSA: //p' "$work/lab.log")
# The lab's roots are the trust anchors: its time-stamping authority counts.
export VELMORA_TRUST_ANCHORS="$work/pki/root-ca.pem:$work/pki/tsa-root-ca.pem"
key=(--key "$work/pki/signer.key.pem" --cert "$work/pki/signer.pem")
mkdir -p "$work/out"

sizes=(1 34 100)
for mb in "${sizes[@]}"; do
  "$bin/testing/make-sample-pdf" "$work/in-$mb.pdf" $((mb * 1024 * 1024)) >/dev/null
done
# The B-LTA output --verify reads, and a signature without a timestamp for
# --extend: the lab refuses time stamps and revocation data while it is signed.
"$sign" "${key[@]}" --output "$work/signed-34.pdf" "$work/in-34.pdf" >"$work/made.log"
for endpoint in tsa ocsp crl; do
  curl -s --data 'status=404' "$base/_lab/fault?endpoint=$endpoint" >/dev/null
done
"$sign" "${key[@]}" --output "$work/bb-34.pdf" "$work/in-34.pdf" >>"$work/made.log" 2>&1 || true
curl -s -X DELETE "$base/_lab/fault" >/dev/null
# Without a signature timestamp or revocation data it is B-B; the chain's
# certificates may still go into a store (B-LT): --extend has the same to do.
grep -q "signed-34.pdf: PAdES-B-LTA" "$work/made.log" || { cat "$work/made.log" >&2; exit 1; }
grep -Eq "bb-34.pdf: PAdES-B-(B|LT)$" "$work/made.log" || { cat "$work/made.log" >&2; exit 1; }

# One timed run of a command: "seconds peak-KiB" appended to the case's file.
# The wall time is taken around the command in nanoseconds (/usr/bin/time's
# %e counts hundredths, as long as the whole 1 MB floor); %M gives the peak.
timed() {
  local name=$1 start end
  shift
  rm -f "$work/out/"*
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$work/last.log" 2>&1 ||
    { echo "perf_bench: $name failed:" >&2; cat "$work/last.log" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(echo "($end - $start) / 1000000000" | bc -l) $(tail -1 "$work/time")" >>"$work/$name.times"
}
floor() { cp "$1" "$2" && openssl dgst -sha256 "$1" >/dev/null; }
export -f floor

for _ in $(seq "$runs"); do
  for mb in "${sizes[@]}"; do
    timed "floor-$mb" bash -c 'floor "$1" "$2"' _ "$work/in-$mb.pdf" "$work/out/copy.pdf"
    timed "sign-$mb" "$sign" "${key[@]}" --output "$work/out/signed.pdf" "$work/in-$mb.pdf"
  done
  timed dgst openssl dgst -sha256 "$work/signed-34.pdf"
  timed verify "$sign" --verify "$work/signed-34.pdf"
  timed extend "$sign" --extend --output "$work/out/extended.pdf" "$work/bb-34.pdf"
done

median() { awk '{print $1}' "$work/$1.times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
peak() { awk '{print $2}' "$work/$1.times" | sort -n | tail -1 | awk '{printf "%.0f", $1 / 1024}'; }
row() {  # label ours reference target
  local ours reference
  ours=$(median "$2")
  reference=$(median "$3")
  printf '%-26s %7.3f s %6s MiB | %-16s %7.3f s %6s MiB | %5.2fx (target <= %sx)\n' \
    "$1" "$ours" "$(peak "$2")" "$3" "$reference" "$(peak "$3")" \
    "$(echo "$ours / $reference" | bc -l)" "$4"
}

echo "perf_bench: $(nproc) CPUs, $runs runs each, medians (peak memory: the largest)"
row "sign 1 MB to B-LTA" sign-1 floor-1 4
row "sign 34 MB to B-LTA" sign-34 floor-34 2.5
row "sign 100 MB to B-LTA" sign-100 floor-100 2
row "--verify 34 MB B-LTA" verify dgst 2.5
row "--extend 34 MB, no stamp" extend sign-34 1.2
echo "(floor: cp + openssl dgst -sha256; the 100 MB file is $(stat -c %s "$work/in-100.pdf") bytes;" \
  "memory target at 100 MB: file + 40 MB)"
