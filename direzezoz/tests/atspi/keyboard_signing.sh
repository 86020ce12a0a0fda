#!/usr/bin/env bash
# Signs a PDF in the real window with the keyboard alone, through AT-SPI, on
# a SoftHSM token holding the lab signer's key and against the trust-services
# lab on 127.0.0.1; the output is checked by qpdf and pdfsig.
#   keyboard_signing.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

for tool in dbus-run-session xvfb-run pdfsig qpdf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
/usr/bin/python3 -c "import pyatspi" || { echo "FAIL: python3-pyatspi is not installed" >&2; exit 1; }

work=$(mktemp -d)
lab_pid=""
cleanup() {
  [ -n "$lab_pid" ] && kill "$lab_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build_dir/testing/trust-services-lab" --pki-dir "$work/pki" >"$work/lab.log" 2>&1 &
lab_pid=$!
for _ in $(seq 1 100); do
  grep -q "listening" "$work/lab.log" 2>/dev/null && break
  sleep 0.1
done
lab_url=$(grep -o 'http://127.0.0.1:[0-9]*' "$work/lab.log" | head -1)
[ -n "$lab_url" ] || { cat "$work/lab.log" >&2; echo "FAIL: the lab did not start" >&2; exit 1; }

pin=123456
SOFTHSM2_CONF=$(VELMORA_DEMO_PIN=$pin bash "$source_dir/scripts/demo-token.sh" "$work/token" "$work/pki")
export SOFTHSM2_CONF
export VELMORA_TSA_URL="$lab_url/tsa"
export VELMORA_TRUST_ANCHORS="$work/pki/root-ca.pem:$work/pki/tsa-root-ca.pem"
# A fresh profile in English; no update checks leave the machine.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" HOME="$work/home"
export LANG=en_US.UTF-8 LC_ALL=
export VELMORA_UPDATE_FEED_URL="$lab_url/appcast/direzezoz/stable/linux"
VELMORA_UPDATE_PUBLIC_KEY=$(cat "$work/pki/update-public-key.txt")
export VELMORA_UPDATE_PUBLIC_KEY
# Its own runtime folder: a signer the user has open elsewhere never takes
# this window's start for a second one.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$work/home" "$work/out" "$work/runtime"
chmod 700 "$work/runtime"

"$build_dir/testing/make-sample-pdf" "$work/contract.pdf" >/dev/null
target="$work/out/contract-signed.pdf"

status=0
# The session bus inside the display: the AT-SPI registry it starts
# synthesises key events on that display.
timeout 240 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
  /usr/bin/python3 "$source_dir/direzezoz/tests/atspi/keyboard_signing.py" \
  "$build_dir/runner/direzezoz" "$work/contract.pdf" "$target" "$pin" 2>"$work/session.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- session" >&2; grep -v "fd limit" "$work/session.log" >&2 || true
  echo "--- program" >&2; tail -40 "$work/out/direzezoz.log" >&2 || true
  exit "$status"
fi

qpdf --check "$target" >/dev/null || { echo "FAIL: qpdf --check" >&2; exit 1; }
pdfsig "$target" >"$work/pdfsig.txt" 2>&1 || true
grep -q "Signature Validation: Signature is Valid" "$work/pdfsig.txt" ||
  { cat "$work/pdfsig.txt" >&2; echo "FAIL: pdfsig does not find a valid signature" >&2; exit 1; }
echo "PASS: signed through AT-SPI with keys alone, qpdf and pdfsig accept it"
