#!/usr/bin/env bash
# Fuzzes the readers of everything the trust services send (DER, time-stamp
# replies, OCSP responses, CRLs, certificate fields), the opening of a PDF
# with the preparation of its signature revision, its outline, the validator with the
# revision analysis over whole signed files, and the frames the window reads
# from its render helper, with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, each target for SECONDS
# (default 60). Seeds are real replies of the trust-services lab, fixture
# PDFs and, for the validator, the shared corpus beside the clone (signed
# files from many producers and the published attacks); corpora and any
# crash inputs stay in build/fuzz/corpus and build/fuzz/crashes.
#
#   bash bench/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(der tsa-reply ocsp-reply crl certificate-fields pdf-prepare pdf-outline validate-pdf
           render-frames)
fi

bash scripts/install-deps.sh
# clang 16: clang 14 cannot compile QPDF's headers as C++20.
extra=(clang-16 libclang-rt-16-dev)
for package in "${extra[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${extra[@]}"
    break
  fi
done

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-include $PWD/bench/fuzz/qpdf_json_shim.hpp" \
  -DVELMORA_WARNINGS_AS_ERRORS=OFF >/dev/null
build_targets=(make-fuzz-seeds)
for target in "${targets[@]}"; do build_targets+=("fuzz-$target"); done
cmake --build "$build" --target "${build_targets[@]}"

seeds="$build/seeds"
[ -d "$seeds/pki" ] || "$build/bench/make-fuzz-seeds" "$seeds"
# The validator starts from files no one here made, and from our own.
corpus_dir="${VELMORA_CORPUS:-$PWD/../shared/corpus}"
mkdir -p "$seeds/validate-pdf"
cp "$seeds/pdf-prepare/"* "$seeds/validate-pdf/"
for folder in signed attacks; do
  [ -d "$corpus_dir/$folder" ] && find "$corpus_dir/$folder" -maxdepth 1 -name '*.pdf' \
    -exec cp {} "$seeds/validate-pdf/" \;
done
# The outline reader starts from the fixture PDFs and manuals with outlines.
mkdir -p "$seeds/pdf-outline"
cp "$seeds/pdf-prepare/"* "$seeds/pdf-outline/"
[ -d "$corpus_dir/to-sign" ] && find "$corpus_dir/to-sign" -maxdepth 1 -name 'debian-*.pdf' \
  -exec cp {} "$seeds/pdf-outline/" \;
export VELMORA_FUZZ_PKI="$PWD/$seeds/pki"
mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$seeds/$target"
  echo "== fuzz-$target for ${seconds} s"
  log="$build/fuzz-$target.log"
  set +e
  "$build/bench/fuzz-$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "$corpus" "$seeds/$target" >"$log" 2>&1
  result=$?
  set -e
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|Test unit written)" "$log" || true
  if [ "$result" -ne 0 ]; then
    echo "fuzz-$target found a failing input (log: $log, input in $build/crashes)"
    status=1
  fi
done
exit "$status"
