#!/usr/bin/env bash
# Reads a real manual in the real window with the keyboard alone, through
# AT-SPI: finds a word with Ctrl+F and opens a bookmark of its outline. The
# pages they should lead to come from pdftotext and qpdf, not from us.
#   keyboard_reading.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

for tool in dbus-run-session xvfb-run pdftotext qpdf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
/usr/bin/python3 -c "import pyatspi" || { echo "FAIL: python3-pyatspi is not installed" >&2; exit 1; }

document="$source_dir/../shared/corpus/to-sign/debian-libtasn1-doc-libtasn1.pdf"
[ -f "$document" ] || { echo "FAIL: $document is missing" >&2; exit 1; }
word=Greenwich
bookmark="3 Utilities"

pages=$(qpdf --show-npages "$document")
word_page=""
for page in $(seq 1 "$pages"); do
  if pdftotext -q -f "$page" -l "$page" "$document" - | grep -qi "$word"; then
    word_page=$page
    break
  fi
done
[ -n "$word_page" ] || { echo "FAIL: pdftotext finds no $word" >&2; exit 1; }
# The bookmark's page: its destination's page object, counted in the page tree.
bookmark_page=$(qpdf --json "$document" | BOOKMARK="$bookmark" /usr/bin/python3 -c '
import json, os, sys
doc = json.load(sys.stdin)
pages = [p["object"] for p in doc["pages"]]
def walk(items):
    for item in items:
        if item["title"] == os.environ["BOOKMARK"]:
            dest = item["dest"]
            dest = dest.get("/D", dest) if isinstance(dest, dict) else dest
            return pages.index(dest[0]) + 1
        found = walk(item.get("kids", []))
        if found:
            return found
    return None
print(walk(doc["outlines"]) or "")')
[ -n "$bookmark_page" ] || { echo "FAIL: qpdf finds no bookmark $bookmark" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh profile in English; no update checks and no network.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export LANG=en_US.UTF-8 LC_ALL=
export VELMORA_UPDATE_FEED_URL="http://127.0.0.1:9/appcast"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$document" "$work/manual.pdf"

status=0
timeout 240 xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- \
  /usr/bin/python3 "$source_dir/direzezoz/tests/atspi/keyboard_reading.py" \
  "$build_dir/runner/direzezoz" "$work/manual.pdf" "$word" "$word_page" "$bookmark" \
  "$bookmark_page" "$work/direzezoz.log" 2>"$work/session.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- session" >&2; grep -v "fd limit" "$work/session.log" >&2 || true
  echo "--- program" >&2; tail -40 "$work/direzezoz.log" >&2 || true
  exit "$status"
fi
echo "PASS: found $word on page $word_page and opened $bookmark on page $bookmark_page with keys alone"
