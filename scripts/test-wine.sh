#!/usr/bin/env bash
# Runs the Windows plugins' own code under Wine: builds them with mingw-w64
# (scripts/build-plugin-mingw.sh), then a Windows test program that plays the
# host, a stand-in WinSparkle.dll, and runs the program in a fresh Wine prefix.
# Fails on any failed case.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build-plugin-mingw.sh

CXX=x86_64-w64-mingw32-g++-posix
OUT=build/wine
APP="$OUT/app"
rm -rf "$APP"
mkdir -p "$APP/incomplete" "$OUT/obj" "$OUT/output"
version=$(sed -n 's/^project(VelmoraPdfSigner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WARN=(-Wall -Wextra -Wshadow -Werror)
LINK=(-static -static-libgcc -static-libstdc++)
INCLUDES=(-Iplatform/channels/src -Iplatform/channels/tests/wine -Iplatform/win32/src
          -Isigcard_windows/native)

# GoogleTest for Windows, from Debian's sources, built once.
GTEST=/usr/src/googletest/googletest
if [ ! -f "$OUT/obj/gtest-all.o" ] || [ "$GTEST/src/gtest-all.cc" -nt "$OUT/obj/gtest-all.o" ]; then
  # Through a temporary name: an interrupted build leaves no broken object.
  "$CXX" -std=c++20 -O1 -I"$GTEST/include" -I"$GTEST" -c "$GTEST/src/gtest-all.cc" \
    -o "$OUT/obj/gtest-all.o.tmp"
  mv "$OUT/obj/gtest-all.o.tmp" "$OUT/obj/gtest-all.o"
fi

# The plugins as built for Windows.
cp build/mingw/sigcard_windows_plugin.dll build/mingw/tessel_app_updater_plugin.dll "$APP/"
# The messenger from the same source as the plugins', also exporting the host's
# C++ side (HostMessenger, QueueDispatcher) for the test program, which plays the host.
"$CXX" -std=c++20 -O1 "${WARN[@]}" -Iplatform/channels/src -shared \
  -o "$APP/velmora_messenger.dll" platform/channels/src/channels/host_messenger.cpp \
  -Wl,--export-all-symbols -Wl,--exclude-libs,ALL \
  -Wl,--out-implib,"$OUT/obj/libvelmora_messenger_host.dll.a" "${LINK[@]}"

# Stand-ins for WinSparkle.dll: complete, and without win_sparkle_cleanup.
"$CXX" -std=c++20 -O1 "${WARN[@]}" -shared -o "$APP/WinSparkle.dll" \
  tessel_app_updater/tests/wine/stand_in_winsparkle.cpp "${LINK[@]}"
"$CXX" -std=c++20 -O1 "${WARN[@]}" -DVELMORA_STAND_IN_INCOMPLETE -shared \
  -o "$APP/incomplete/WinSparkle.dll" tessel_app_updater/tests/wine/stand_in_winsparkle.cpp \
  "${LINK[@]}"

"$CXX" -std=c++20 -O1 "${WARN[@]}" "${INCLUDES[@]}" -I"$GTEST/include" \
  -DVELMORA_APP_VERSION="\"$version\"" -o "$APP/wine_tests.exe" \
  platform/channels/tests/wine/wine_test_main.cpp platform/channels/tests/wine/plugin_host.cpp \
  sigcard_windows/tests/wine/token_plugin_wine_test.cpp \
  tessel_app_updater/tests/wine/updater_plugin_wine_test.cpp \
  sigcard_windows/native/certificate_map.cpp sigcard_windows/native/key_signing.cpp \
  sigcard_windows/native/pin_retry_counter.cpp platform/channels/src/channels/standard_codec.cpp \
  "$OUT/obj/gtest-all.o" "$OUT/obj/libvelmora_messenger_host.dll.a" \
  -lncrypt -lbcrypt -lcrypt32 -lwinscard "${LINK[@]}"

# A fresh prefix each run: the tests add certificates and key containers.
export WINEPREFIX="$PWD/$OUT/prefix"
export WINEDEBUG=-all
# No Mono or Gecko download prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
rm -rf "$WINEPREFIX"
start=$(date +%s)
# Nothing Wine started outlives the run, whatever way it ends.
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if ! wineboot --init >"$OUT/wineboot.log" 2>&1; then
  cat "$OUT/wineboot.log" >&2
  echo "wineboot could not make the prefix $WINEPREFIX" >&2
  exit 1
fi
wineserver --wait
# A crashing test program ends with its report on the terminal, never a dialog
# waiting for a click.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
rm -f "$OUT/output/"*
output_folder=$(winepath -w "$OUT/output")
export VELMORA_WINE_OUTPUT="$output_folder"
timeout -k 10 600 wine "$APP/wine_tests.exe" "$@"
wineserver --wait

# The signature made through NCrypt, checked by an independent implementation
# (a run of some cases only, with a filter, may not have made it).
if [ $# -gt 0 ] && [ ! -f "$OUT/output/signature.bin" ]; then exit 0; fi
openssl pkeyutl -verify -pubin -keyform DER -inkey "$OUT/output/rsa-public.der" \
  -in "$OUT/output/hash.bin" -sigfile "$OUT/output/signature.bin" -pkeyopt digest:sha256
echo "Wine: the plugins' Windows code passed in $(( $(date +%s) - start )) s"
