#!/usr/bin/env bash
# Builds the token plugin for Windows with Debian's mingw-w64 against the real
# Windows SDK headers and import libraries (ncrypt, crypt32, winscard), with
# the channel client library compiled in and the host's messenger C API as a
# DLL of its own. A check that the plugin's sources really are Windows code.
set -euo pipefail
cd "$(dirname "$0")/.."

# The POSIX thread model of the same compiler: GCC 12's win32 model has no std::mutex.
CXX=x86_64-w64-mingw32-g++-posix
OUT=build/mingw
mkdir -p "$OUT"

FLAGS=(-std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
       -Wold-style-cast -Wnon-virtual-dtor -Werror
       -Iplatform/channels/src -Iplatform/win32/src -Isigcard_windows/native)
LINK=(-static -static-libgcc -static-libstdc++ -Wl,--no-undefined)

"$CXX" "${FLAGS[@]}" -shared -o "$OUT/velmora_messenger.dll" \
  platform/channels/src/channels/host_messenger.cpp \
  -Wl,--out-implib,"$OUT/libvelmora_messenger.dll.a" "${LINK[@]}"

"$CXX" "${FLAGS[@]}" -shared -o "$OUT/sigcard_windows_plugin.dll" \
  sigcard_windows/native/*.cpp \
  platform/channels/src/channels/plugin_client.cpp platform/channels/src/channels/standard_codec.cpp \
  "$OUT/libvelmora_messenger.dll.a" -lncrypt -lcrypt32 -lwinscard "${LINK[@]}"

# The plugin exports its registration function and imports the system's libraries.
imports=$(x86_64-w64-mingw32-objdump -p "$OUT/sigcard_windows_plugin.dll")
for expected in SigcardWindowsPluginCApiRegisterWithRegistrar ncrypt.dll CRYPT32.dll WinSCard.dll \
                velmora_messenger.dll; do
  grep -q "$expected" <<<"$imports" || { echo "missing from the plugin DLL: $expected" >&2; exit 1; }
done
# The updater plugin takes WinSparkle's functions from WinSparkle.dll at run
# time, so it links to nothing of WinSparkle's.
version=$(sed -n 's/^project(VelmoraPdfSigner VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }
"$CXX" "${FLAGS[@]}" -Iplatform/winsparkle/src -Itessel_app_updater/native \
  -DVELMORA_APP_VERSION="\"$version\"" \
  -shared -o "$OUT/tessel_app_updater_plugin.dll" \
  tessel_app_updater/native/*.cpp \
  platform/channels/src/channels/plugin_client.cpp platform/channels/src/channels/standard_codec.cpp \
  "$OUT/libvelmora_messenger.dll.a" "${LINK[@]}"
imports=$(x86_64-w64-mingw32-objdump -p "$OUT/tessel_app_updater_plugin.dll")
for expected in TesselAppUpdaterPluginCApiRegisterWithRegistrar LoadLibraryExW GetProcAddress \
                velmora_messenger.dll; do
  grep -q "$expected" <<<"$imports" || { echo "missing from the updater DLL: $expected" >&2; exit 1; }
done
if grep -qi "DLL Name: WinSparkle.dll" <<<"$imports"; then
  echo "the updater DLL must load WinSparkle.dll at run time, not import it" >&2; exit 1
fi

echo "mingw-w64: $OUT/sigcard_windows_plugin.dll and $OUT/tessel_app_updater_plugin.dll built against the Windows headers"
