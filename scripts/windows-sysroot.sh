#!/usr/bin/env bash
# Builds the libraries the Windows build of the application links against -
# Qt 6 (Core, Gui with the Windows platform plugin, Widgets, Concurrent,
# Network, Xml, PrintSupport, Test), OpenSSL 3, libpng, FreeType,
# libjpeg-turbo, QPDF, libcurl (Schannel) and Poppler with its Qt 6 frontend -
# with Debian's mingw-w64 (POSIX threads) from Debian's own source packages,
# into a sysroot outside the clone, so that any clone on this machine finds it
# again:
#
#   ${VELMORA_WINDOWS_SYSROOT_CACHE:-$HOME/.cache/velmora/windows-sysroot}/<key>
#
# <key> is a hash of this script (as far as it builds), the toolchain file,
# the source packages' .dsc files and the versions of the compilers and host
# tools, so a change to any of them builds a new sysroot and an unchanged one
# is reused. A sysroot is
# built in a staging folder and renamed into place only when complete; its
# stamp file (velmora-sysroot.stamp) lists what it holds. A sysroot copied or
# restored to another cache folder is relocated on first use.
#
#   scripts/windows-sysroot.sh               build or reuse; prints the path last
#   scripts/windows-sysroot.sh --print-path  the same, printing only the path
#   scripts/windows-sysroot.sh --check       build or reuse, then build a small
#       program against every library and run it under Wine: a window, QPDF,
#       OpenSSL, libcurl over loopback HTTP, and page 1 of a PDF drawn by
#       Poppler, compared with pdftoppm's drawing
#
# VELMORA_WINDOWS_SYSROOT_JOBS sets the parallel jobs (default: cores, at most 8).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
script="$repo/scripts/windows-sysroot.sh"
toolchain="$repo/cmake/mingw-w64-x86_64.cmake"
cache=${VELMORA_WINDOWS_SYSROOT_CACHE:-$HOME/.cache/velmora/windows-sysroot}
jobs=${VELMORA_WINDOWS_SYSROOT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}
triplet=x86_64-w64-mingw32

mode=build
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  --print-path) mode=print ;;
  -h | --help)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
    exit 0
    ;;
  *)
    echo "usage: $0 [--check | --print-path]" >&2
    exit 2
    ;;
esac

say() { if [ "$mode" = print ]; then echo "$@" >&2; else echo "$@"; fi; }
die() {
  echo "windows-sysroot: $*" >&2
  exit 1
}

# Source package names, in build order (each is built against those before it).
packages=(openssl libpng1.6 freetype libjpeg-turbo qt6-base qpdf curl poppler)

# ---------------------------------------------------------------------------
# Build tools, through apt-get like the rest of the project's dependencies.
# ---------------------------------------------------------------------------
bash "$repo/scripts/install-deps.sh" >&2

mkdir -p "$cache"
exec 9>"$cache/.lock"
# One build at a time per cache, whichever clone asks: the second waits and reuses.
flock 9

# ---------------------------------------------------------------------------
# Debian's source packages through a private apt configuration: its own
# source list, package lists and cache, so the system's lists stay untouched.
# ---------------------------------------------------------------------------
apt_dir="$cache/apt"
sources_dir="$cache/sources"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
  "$sources_dir"
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
cat >"$apt_dir/sources.list.d/debian-sources.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(-o Dir::Etc::sourcelist=/dev/null -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o APT::Sandbox::User=root -o Debug::NoLocking=1)
if ! apt-get "${apt_options[@]}" -qq update >"$apt_dir/update.log" 2>&1; then
  # Offline with lists from an earlier run: those versions are still the ones to build.
  compgen -G "$apt_dir/lists/*Sources" >/dev/null || {
    cat "$apt_dir/update.log" >&2
    die "could not read Debian's source lists"
  }
  say "windows-sysroot: Debian's source lists could not be refreshed; using the last ones"
fi

declare -A dsc_of
# Whether every file a .dsc names is there with the checksum it names.
source_complete() {
  local dsc=$1 sum name
  while read -r sum _ name; do
    [ -f "$(dirname "$dsc")/$name" ] || return 1
    echo "$sum  $(dirname "$dsc")/$name" | sha256sum --quiet -c - >/dev/null 2>&1 || return 1
  done < <(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3' "$dsc")
}
# The newest version the lists name whose files the archive still serves (an
# index may name a version the archive has already replaced). Files already
# downloaded are used again.
fetch_source() {
  local package=$1 version dsc
  while read -r version; do
    dsc="${package}_${version#*:}.dsc"
    if [ -f "$sources_dir/$dsc" ] && source_complete "$sources_dir/$dsc"; then
      dsc_of[$package]=$dsc
      return 0
    fi
    if (cd "$sources_dir" && apt-get "${apt_options[@]}" -qq source --download-only "$package=$version" \
      >"$apt_dir/source-$package.log" 2>&1); then
      dsc_of[$package]=$dsc
      return 0
    fi
  done < <(apt-cache "${apt_options[@]}" showsrc --only-source "$package" |
    sed -n 's/^Version: //p' | sort -u | sort -r -V)
  cat "$apt_dir/source-$package.log" >&2 2>/dev/null || true
  die "no version of the source package $package could be downloaded"
}
for package in "${packages[@]}"; do fetch_source "$package"; done

# ---------------------------------------------------------------------------
# The key.
# ---------------------------------------------------------------------------
host_versions() {
  echo "$triplet-g++-posix $("$triplet-g++-posix" -dumpfullversion)"
  # The packages' own versions: a Debian update of the same GCC release counts.
  dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix \
    mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev qt6-base-dev \
    qt6-base-dev-tools cmake ninja-build perl
}
key_input() {
  # The script as far as it builds: a change to the check alone keeps the sysroot.
  sed '/^# --check: /q' "$script" | sha256sum | cut -d' ' -f1
  sha256sum "$toolchain" | cut -d' ' -f1
  for package in "${packages[@]}"; do
    echo "${dsc_of[$package]} $(sha256sum "$sources_dir/${dsc_of[$package]}" | cut -d' ' -f1)"
  done
  host_versions
}
key=$(key_input | sha256sum | cut -c1-16)
root="$cache/$key"
stamp_name=velmora-sysroot.stamp

# Every text file in a folder that names the sysroot's folder by its old path
# names the new one (pkg-config files find it through ${pcfiledir}, and need
# nothing).
relocate() {
  local folder=$1 from=$2 to=$3
  [ "$from" = "$to" ] && return 0
  { grep -rlIF --null -- "$from" "$folder" || true; } | xargs -0 -r sed -i "s|$from|$to|g"
}

if [ -f "$root/$stamp_name" ]; then
  built_at=$(sed -n 's/^path: //p' "$root/$stamp_name")
  if [ "$built_at" != "$root" ]; then
    relocate "$root" "$built_at" "$root"
    sed -i "s|^path: .*|path: $root|" "$root/$stamp_name"
    say "windows-sysroot: relocated from $built_at"
  fi
  say "windows-sysroot: reused $root"
  say "$(sed -n 's/^source: /  /p' "$root/$stamp_name")"
else
  # -------------------------------------------------------------------------
  # The build. Staging and work folders are shared by keys: a build that was
  # interrupted resumes at the first package whose recipe, source or
  # predecessors changed.
  # -------------------------------------------------------------------------
  stage="$cache/staging"
  work="$cache/work"
  mkdir -p "$stage/.done" "$work/logs"
  for stale in "$cache"/*.partial; do [ -e "$stale" ] && rm -rf "$stale"; done

  export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig:/usr/$triplet/lib/pkgconfig"
  export PKG_CONFIG_PATH=""
  unset PKG_CONFIG_SYSROOT_DIR
  export VELMORA_WINDOWS_SYSROOT="$stage"

  cmake_package() {
    local source=$1
    shift
    cmake -S "$source" -B "$source/velmora-build" -G Ninja -Wno-dev \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_WINDOWS_SYSROOT="$stage" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=ON "$@"
    cmake --build "$source/velmora-build" -j "$jobs"
    cmake --install "$source/velmora-build"
  }

  build_openssl() {
    # OpenSSL's own Windows names (libcrypto-3-x64.dll), built by its own
    # Configure; no tests, no manuals.
    (cd "$1" && CC="$triplet-gcc-posix" CXX="$triplet-g++-posix" AR="$triplet-ar" \
      RANLIB="$triplet-ranlib" RC="$triplet-windres" \
      ./Configure mingw64 shared no-tests --prefix="$stage" --libdir=lib --release)
    make -C "$1" -j "$jobs" build_sw
    make -C "$1" install_sw
  }

  build_libpng1.6() {
    cmake_package "$1" -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
      -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON
  }

  build_freetype() {
    # No HarfBuzz (Qt brings its own), no Brotli or bzip2 (WOFF2 and .bz2 fonts
    # are not read here).
    cmake_package "$1" -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON -DFT_DISABLE_BZIP2=ON \
      -DFT_DISABLE_BROTLI=ON -DFT_DISABLE_HARFBUZZ=ON
  }

  build_libjpeg-turbo() {
    # Without SIMD: its assembly needs nasm, and page drawing is not bound by
    # JPEG decoding.
    cmake_package "$1" -DWITH_SIMD=OFF -DENABLE_STATIC=OFF -DENABLE_SHARED=ON -DWITH_TURBOJPEG=OFF \
      -DWITH_JPEG8=OFF
  }

  build_qt6-base() {
    # The host's Qt of the same version runs moc, rcc and uic. No OpenGL
    # (the application draws with the raster engine); Direct2D and DirectWrite
    # stay, the Windows platform plugin's font database needs them. Debian's
    # tarball has no wintab headers, so no tablet events. The system's zlib,
    # libpng, FreeType and libjpeg rather than Qt's copies: one of each in the
    # program. TLS through Schannel and, loaded at run time, OpenSSL.
    cmake_package "$1" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_opengl_dynamic=OFF \
      -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_icu=OFF \
      -DFEATURE_vulkan=OFF -DFEATURE_system_zlib=ON -DFEATURE_system_png=ON \
      -DFEATURE_system_freetype=ON -DFEATURE_system_jpeg=ON -DFEATURE_system_harfbuzz=OFF \
      -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_openssl=ON \
      -DFEATURE_openssl_linked=OFF -DFEATURE_schannel=ON -DFEATURE_direct2d=ON \
      -DFEATURE_directwrite=ON -DOPENSSL_ROOT_DIR="$stage"
  }

  build_qpdf() {
    # Crypto from OpenSSL only. QPDF's install copies the DLLs its programs
    # need, searching the folders in LIB: the sysroot and the mingw runtime.
    LIB="$stage/bin:$stage/lib:$(gcc_runtime_dir):/usr/$triplet/lib" \
      cmake_package "$1" -DREQUIRE_CRYPTO_OPENSSL=ON -DUSE_IMPLICIT_CRYPTO=OFF \
      -DBUILD_STATIC_LIBS=OFF -DBUILD_DOC=OFF -DINSTALL_EXAMPLES=OFF -DINSTALL_MANUAL=OFF \
      -DOPENSSL_ROOT_DIR="$stage"
  }

  build_curl() {
    # Schannel: Windows' own TLS and certificate store. No CA bundle path, else
    # the build machine's would be baked in.
    cmake_package "$1" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none \
      -DCURL_CA_PATH=none -DCURL_ZLIB=ON -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
      -DUSE_LIBIDN2=OFF -DCURL_DISABLE_LDAP=ON -DBUILD_CURL_EXE=ON -DBUILD_TESTING=OFF \
      -DENABLE_MANUAL=OFF -DCURL_USE_LIBPSL=OFF
  }

  build_poppler() {
    # The core and its Qt 6 frontend, with FreeType, libjpeg, libpng and zlib;
    # Windows' own font folder instead of fontconfig.
    cmake_package "$1" -DENABLE_QT6=ON -DENABLE_QT5=OFF -DENABLE_GLIB=OFF -DENABLE_CPP=OFF \
      -DENABLE_UTILS=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF -DENABLE_BOOST=OFF \
      -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_DCTDECODER=libjpeg \
      -DENABLE_NSS3=OFF -DENABLE_GPGME=OFF -DENABLE_LIBCURL=OFF -DENABLE_ZLIB=ON \
      -DENABLE_LIBTIFF=OFF -DWITH_Cairo=OFF -DWITH_TIFF=OFF -DRUN_GPERF_IF_PRESENT=OFF \
      -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
      -DBUILD_MANUAL_TESTS=OFF -DENABLE_UNSTABLE_API_ABI_HEADERS=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_Qt5Core=ON
  }

  # Where the POSIX thread model's libstdc++ and libgcc DLLs are.
  gcc_runtime_dir() { dirname "$("$triplet-g++-posix" -print-file-name=libstdc++-6.dll)"; }

  # A package's fingerprint: its recipe, its source, the shared helpers, the
  # toolchain and its predecessor's fingerprint.
  common=$(
    declare -f cmake_package gcc_runtime_dir
    sha256sum "$toolchain" | cut -d' ' -f1
    host_versions
  )
  summary=()
  previous=
  total_start=$(date +%s)
  for package in "${packages[@]}"; do
    dsc=${dsc_of[$package]}
    fingerprint=$(printf '%s\n%s\n%s\n%s\n' "$common" "$(declare -f "build_$package")" \
      "$(sha256sum "$sources_dir/$dsc" | cut -d' ' -f1)" "$previous" | sha256sum | cut -c1-16)
    previous=$fingerprint
    if [ "$(cat "$stage/.done/$package" 2>/dev/null)" = "$fingerprint" ]; then
      summary+=("$(printf '%-14s %-28s resumed' "$package" "${dsc%.dsc}")")
      continue
    fi
    if [ -f "$stage/.done/$package" ]; then
      # A recipe changed after it had been built: what it installed may differ
      # in ways an install over it would not undo, so start again from nothing.
      say "windows-sysroot: $package changed since it was built; building everything again"
      rm -rf "$stage" "$work"
      mkdir -p "$stage/.done" "$work/logs"
      exec bash "$script" "$@"
    fi
    source_dir="$work/$package"
    rm -rf "$source_dir"
    dpkg-source --no-copy -x "$sources_dir/$dsc" "$source_dir" >"$work/logs/$package.log" 2>&1 ||
      {
        cat "$work/logs/$package.log" >&2
        die "could not unpack $dsc"
      }
    say "windows-sysroot: building $package (${dsc%.dsc}), log $work/logs/$package.log"
    start=$(date +%s)
    cpu_before=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
    # In the background and waited for: set -e holds inside, which it would
    # not in a subshell tested by if.
    (
      set -ex
      cd "$work"
      "build_$package" "$source_dir"
    ) >>"$work/logs/$package.log" 2>&1 &
    if ! wait $!; then
      tail -40 "$work/logs/$package.log" >&2
      die "$package failed; the whole log is $work/logs/$package.log"
    fi
    cpu_after=$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)
    seconds=$(($(date +%s) - start))
    cpu=$(((cpu_after - cpu_before) / $(getconf CLK_TCK)))
    echo "$fingerprint" >"$stage/.done/$package"
    summary+=("$(printf '%-14s %-28s %5d s wall %6d s CPU' "$package" "${dsc%.dsc}" "$seconds" "$cpu")")
    rm -rf "$source_dir"
  done

  # What the programs need at run time beside the sysroot's own DLLs: the
  # mingw runtime of the POSIX thread model and zlib.
  gcc_runtime=$(gcc_runtime_dir)
  runtime=("$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll"
    "/usr/$triplet/lib/libwinpthread-1.dll" "/usr/$triplet/lib/zlib1.dll")
  cp "${runtime[@]}" "$stage/bin/"

  # Nothing in the sysroot is needed to build against it that libtool archives,
  # manuals or the build's own documentation would add.
  find "$stage" -name '*.la' -delete
  rm -rf "$stage/share/man" "$stage/share/doc" "$stage/html"
  # pkg-config files locate the sysroot from where they lie, so a sysroot
  # moved elsewhere still answers with its own folders.
  for pc in "$stage"/lib/pkgconfig/*.pc; do
    sed -i "s|^prefix=$stage\$|prefix=\${pcfiledir}/../..|; s|$stage|\${prefix}|g" "$pc"
  done

  partial="$cache/$key.partial"
  rm -rf "$partial"
  mv "$stage" "$partial"
  rm -rf "$partial/.done"
  relocate "$partial" "$stage" "$partial"
  {
    echo "key: $key"
    echo "path: $partial"
    echo "built: $(date -u +%Y-%m-%dT%H:%M:%SZ) on $(uname -m) with $jobs jobs in $(($(date +%s) - total_start)) s"
    for package in "${packages[@]}"; do echo "source: ${dsc_of[$package]%.dsc}"; done
    echo "source: zlib $(dpkg-query -W -f='${Version}' libz-mingw-w64-dev) (libz-mingw-w64-dev)"
    host_versions | sed 's/^/tool: /'
    echo "holds: Qt6 Core Gui Widgets Concurrent Network Xml PrintSupport Test, platforms/qwindows, tls/qschannelbackend tls/qopensslbackend"
    echo "holds: OpenSSL 3, libpng, FreeType, libjpeg, QPDF (libqpdf), libcurl (Schannel), Poppler (poppler-qt6)"
    echo "holds: the mingw runtime (libstdc++, libgcc_s_seh, libwinpthread) and zlib1.dll in bin/"
  } >"$partial/$stamp_name"
  relocate "$partial" "$partial" "$root"
  sed -i "s|^path: .*|path: $root|" "$partial/$stamp_name"
  rm -rf "$root"
  mv "$partial" "$root"
  rm -rf "$work"

  say "windows-sysroot: built $root"
  for line in "${summary[@]}"; do say "  $line"; done
  say "  total $(($(date +%s) - total_start)) s wall, $(du -sh "$root" | cut -f1) on disk"
fi

# Older sysroots of this cache are kept: another clone on another commit may want them.

if [ "$mode" = print ]; then
  echo "$root"
  exit 0
fi
if [ "$mode" = build ]; then
  echo "$root"
  exit 0
fi

# ---------------------------------------------------------------------------
# --check: a program against every library, run under Wine.
# ---------------------------------------------------------------------------
exec 9>&-
pdf=${VELMORA_SYSROOT_CHECK_PDF:-$repo/../shared/corpus/to-sign/dss-sample.pdf}
[ -f "$pdf" ] || die "no PDF to draw at $pdf"
pdf=$(cd "$(dirname "$pdf")" && pwd)/$(basename "$pdf")
check=$(mktemp -d /tmp/velmora-sysroot-check.XXXXXX)
server_pid=
xvfb_pid=
cleanup() {
  WINEPREFIX="$check/prefix" wineserver -k >/dev/null 2>&1 || true
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$check"
}
trap cleanup EXIT
say "windows-sysroot: checking $root in $check"

mkdir -p "$check/project"
cat >"$check/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.21)
project(sysroot_check CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Concurrent Network Xml PrintSupport Test)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
add_executable(sysroot_check main.cpp)
target_compile_options(sysroot_check PRIVATE -Wall -Wextra -Werror)
target_compile_definitions(sysroot_check PRIVATE POINTERHOLDER_TRANSITION=4)
target_link_libraries(sysroot_check PRIVATE Qt6::Widgets Qt6::Concurrent Qt6::Network Qt6::Xml
  Qt6::PrintSupport Qt6::Test OpenSSL::Crypto OpenSSL::SSL CURL::libcurl PNG::PNG Freetype::Freetype
  ZLIB::ZLIB PkgConfig::QPDF PkgConfig::POPPLER_QT6)
CMAKE
cat >"$check/project/main.cpp" <<'CPP'
// Every library of the sysroot used for real, as the application will: a
// window on the Windows platform plugin, QPDF reading a file, OpenSSL hashing
// it, libcurl fetching it over HTTP, Qt's TLS backends, Qt Print Support
// writing a PDF, and Poppler drawing page 1 off the GUI thread, compared with
// the drawing the host's pdftoppm made.
#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QSslSocket>
#include <QTest>
#include <QtConcurrent>

#include <curl/curl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <png.h>
#include <poppler-qt6.h>
#include <poppler-version.h>
#include <zlib.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <cstdio>
#include <memory>
#include <string>

namespace {
int passed = 0;
int failed = 0;

void report(bool ok, const QString& what) {
  std::printf("%s %s\n", ok ? "ok    " : "FAILED", qPrintable(what));
  std::fflush(stdout);
  ++(ok ? passed : failed);
}

size_t collect(char* data, size_t size, size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

QString compare(const QImage& page, const QImage& reference, bool& close) {
  const QImage a = page.convertToFormat(QImage::Format_RGB32);
  const QImage b = reference.convertToFormat(QImage::Format_RGB32);
  close = false;
  if (a.size() != b.size()) {
    return QStringLiteral("%1x%2 against pdftoppm's %3x%4")
        .arg(a.width())
        .arg(a.height())
        .arg(b.width())
        .arg(b.height());
  }
  double difference = 0;
  long long ink = 0;
  long long referenceInk = 0;
  long long distant = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d = qAbs(qRed(rowA[x]) - qRed(rowB[x])) + qAbs(qGreen(rowA[x]) - qGreen(rowB[x])) +
                    qAbs(qBlue(rowA[x]) - qBlue(rowB[x]));
      difference += d;
      if (d > 96) ++distant;
      if (qGray(rowA[x]) < 128) ++ink;
      if (qGray(rowB[x]) < 128) ++referenceInk;
    }
  }
  const double pixels = double(a.width()) * a.height();
  difference /= 3.0 * pixels;
  // The same page drawn by the same Poppler and FreeType: a blank or shifted
  // page differs by far more than antialiasing does.
  close = referenceInk > 0 && difference < 4.0 && distant < pixels / 200 &&
          qAbs(ink - referenceInk) <= referenceInk / 20 + 10;
  return QStringLiteral(
             "%1x%2 like pdftoppm's, mean difference %3/255, %4 pixels far apart, "
             "%5 dark pixels against %6")
      .arg(a.width())
      .arg(a.height())
      .arg(difference, 0, 'f', 3)
      .arg(distant)
      .arg(ink)
      .arg(referenceInk);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 7) {
    std::fprintf(stderr, "usage: sysroot_check PDF SHA256 URL REFERENCE.png OUT.png OUT.pdf\n");
    return 2;
  }
  const QString pdfPath = QString::fromLocal8Bit(argv[1]);
  const QByteArray expectedSha256 = argv[2];
  const std::string url = argv[3];
  const QString referencePath = QString::fromLocal8Bit(argv[4]);
  const QString outPng = QString::fromLocal8Bit(argv[5]);
  const QString outPdf = QString::fromLocal8Bit(argv[6]);

  QLabel window(QStringLiteral("Velmora sysroot check"));
  window.resize(320, 120);
  window.show();
  report(QTest::qWaitForWindowExposed(&window, 30000),
         QStringLiteral("a window shown by the %1 platform plugin")
             .arg(QGuiApplication::platformName()));

  QFile file(pdfPath);
  const bool readable = file.open(QIODevice::ReadOnly);
  const QByteArray bytes = file.readAll();
  report(readable && !bytes.isEmpty(),
         QStringLiteral("read %1 (%2 bytes)").arg(pdfPath).arg(bytes.size()));

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  const bool hashed = EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest,
                                 &digestSize, EVP_sha256(), nullptr) == 1;
  const QByteArray hex =
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(digestSize)).toHex();
  report(hashed && hex == expectedSha256,
         QStringLiteral("%1: SHA-256 %2").arg(OpenSSL_version(OPENSSL_VERSION), hex));

  try {
    QPDF qpdf;
    qpdf.processFile(argv[1]);
    const auto pages = QPDFPageDocumentHelper(qpdf).getAllPages().size();
    report(pages > 0, QStringLiteral("QPDF %1: PDF %2, %3 pages")
                          .arg(QString::fromStdString(QPDF::QPDFVersion()),
                               QString::fromStdString(qpdf.getPDFVersion()))
                          .arg(pages));
  } catch (const std::exception& error) {
    report(false, QStringLiteral("QPDF: %1").arg(error.what()));
  }

  curl_global_init(CURL_GLOBAL_DEFAULT);
  const curl_version_info_data* curlInfo = curl_version_info(CURLVERSION_NOW);
  const QString tls = QString::fromLatin1(curlInfo->ssl_version ? curlInfo->ssl_version : "no TLS");
  report(tls.contains(QStringLiteral("Schannel")),
         QStringLiteral("libcurl %1 with %2").arg(curlInfo->version, tls));
  {
    std::string body;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
    const CURLcode code = curl_easy_perform(curl.get());
    report(code == CURLE_OK && QByteArray::fromStdString(body) == bytes,
           QStringLiteral("libcurl fetched %1 bytes over loopback HTTP (%2)")
               .arg(body.size())
               .arg(QString::fromLatin1(curl_easy_strerror(code))));
  }
  curl_global_cleanup();

  const QStringList backends = QSslSocket::availableBackends();
  report(backends.contains(QStringLiteral("schannel")),
         QStringLiteral("Qt TLS backends: %1").arg(backends.join(QStringLiteral(", "))));

  FT_Library freetype = nullptr;
  FT_Int major = 0;
  FT_Int minor = 0;
  FT_Int patch = 0;
  const bool freetypeOk = FT_Init_FreeType(&freetype) == 0;
  if (freetypeOk) {
    FT_Library_Version(freetype, &major, &minor, &patch);
    FT_Done_FreeType(freetype);
  }
  report(freetypeOk, QStringLiteral("FreeType %1.%2.%3, libpng %4, zlib %5")
                         .arg(major)
                         .arg(minor)
                         .arg(patch)
                         .arg(QString::fromLatin1(png_get_libpng_ver(nullptr)),
                              QString::fromLatin1(zlibVersion())));

  QDomDocument dom;
  const bool parsed = static_cast<bool>(dom.setContent(QByteArrayLiteral("<a><b/></a>")));
  report(parsed && dom.documentElement().firstChildElement().tagName() == QStringLiteral("b"),
         QStringLiteral("Qt XML parses"));

  // Off the GUI thread, as the application draws pages.
  const QImage page = QtConcurrent::run([pdfPath]() -> QImage {
                        std::unique_ptr<Poppler::Document> document =
                            Poppler::Document::load(pdfPath);
                        if (!document) return {};
                        document->setRenderHint(Poppler::Document::Antialiasing, true);
                        document->setRenderHint(Poppler::Document::TextAntialiasing, true);
                        std::unique_ptr<Poppler::Page> first = document->page(0);
                        if (!first) return {};
                        return first->renderToImage(144.0, 144.0);
                      }).result();
  report(!page.isNull() && page.save(outPng),
         QStringLiteral("Poppler %1 drew page 1 at %2x%3, saved as PNG")
             .arg(Poppler::Version::string())
             .arg(page.width())
             .arg(page.height()));

  const QImage reference(referencePath);
  bool close = false;
  const QString comparison =
      page.isNull() || reference.isNull()
          ? QStringLiteral("no drawing, or no reference at %1").arg(referencePath)
          : compare(page, reference, close);
  report(close, QStringLiteral("page 1: %1").arg(comparison));

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(outPdf);
  QPainter painter;
  const bool printing = painter.begin(&printer);
  if (printing) {
    const QRect area = painter.viewport();
    painter.drawImage(area, page);
    painter.end();
  }
  report(printing && QFile::exists(outPdf),
         QStringLiteral("Qt Print Support wrote %1").arg(outPdf));

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
CPP

say "windows-sysroot: building the check program"
cmake -S "$check/project" -B "$check/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVELMORA_WINDOWS_SYSROOT="$root" >"$check/configure.log" 2>&1 || {
  cat "$check/configure.log" >&2
  die "the check program does not configure against the sysroot"
}
cmake --build "$check/build" -j "$jobs" >"$check/build.log" 2>&1 || {
  cat "$check/build.log" >&2
  die "the check program does not build against the sysroot"
}
# Linked against the sysroot's DLLs, not against static copies.
imports=$("$triplet-objdump" -p "$check/build/sysroot_check.exe" | sed -n 's/^\tDLL Name: //p')
for dll in 'Qt6Core\.dll' 'Qt6Widgets\.dll' 'Qt6PrintSupport\.dll' '(lib)?poppler-qt6(-[0-9]+)?\.dll' \
  'qpdf[0-9]*\.dll' 'libcrypto-3-x64\.dll' 'libcurl(-[0-9]+)?\.dll'; do
  grep -qiE "^$dll\$" <<<"$imports" || die "the check program does not import $dll (imports: ${imports//$'\n'/ })"
done

# The reference drawing, and the file served over loopback HTTP. At 144 dpi a
# page measured in whole points is a whole number of pixels, which pdftoppm and
# Poppler's Qt frontend would otherwise round apart.
pdftoppm -r 144 -f 1 -l 1 -singlefile -aa yes -aaVector yes -png "$pdf" "$check/reference"
mkdir -p "$check/served" "$check/output"
cp "$pdf" "$check/served/document.pdf"
python3 -u -m http.server --bind 127.0.0.1 --directory "$check/served" 0 >"$check/http.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$check/http.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || die "the loopback HTTP server did not start: $(cat "$check/http.log")"

# One X server for the prefix's whole life: a prefix made without a display
# starts its desktop without one, and windows are then never exposed.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$check/display" 2>"$check/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$check/display" ] && break
  sleep 0.1
done
[ -s "$check/display" ] || die "Xvfb did not start: $(cat "$check/xvfb.log")"
DISPLAY=":$(cat "$check/display")"
export DISPLAY
export WINEPREFIX="$check/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >"$check/wineboot.log" 2>&1 || {
  cat "$check/wineboot.log" >&2
  die "wineboot could not make the prefix $WINEPREFIX"
}
wineserver --wait
# A crash ends with its report on the terminal, never a dialog waiting for a click.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# The sysroot's DLLs where Windows looks for them; Qt finds its plugins from
# Qt6Core.dll's own folder.
WINEPATH="$(winepath -w "$root/bin")"
export WINEPATH
w() { winepath -w "$1"; }
status=0
timeout -k 10 300 wine "$check/build/sysroot_check.exe" "$(w "$pdf")" \
  "$(sha256sum "$pdf" | cut -d' ' -f1)" "http://127.0.0.1:$port/document.pdf" \
  "$(w "$check/reference.png")" "$(w "$check/output/page-1.png")" "$(w "$check/output/printed.pdf")" \
  2>"$check/wine-stderr.log" | tr -d '\r' || status=$?
wineserver --wait || true
if [ "$status" -ne 0 ]; then
  grep -v '^$' "$check/wine-stderr.log" | tail -30 >&2
  die "the check program failed under Wine (exit $status)"
fi
# What Qt Print Support wrote is a sound PDF to an independent reader.
qpdf --check "$check/output/printed.pdf" >/dev/null || die "the PDF Qt printed is damaged"
if [ -n "${VELMORA_SYSROOT_CHECK_KEEP:-}" ]; then
  mkdir -p "$VELMORA_SYSROOT_CHECK_KEEP"
  cp "$check/output/"* "$check/reference.png" "$VELMORA_SYSROOT_CHECK_KEEP/"
fi
say "windows-sysroot: the sysroot's libraries work under Wine"
