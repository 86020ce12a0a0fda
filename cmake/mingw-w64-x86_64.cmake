# Cross-compiles for 64-bit Windows with Debian's mingw-w64 against the sysroot
# that scripts/windows-sysroot.sh builds (Qt, OpenSSL, QPDF, Poppler, curl and
# their image and font libraries).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVELMORA_WINDOWS_SYSROOT="$(scripts/windows-sysroot.sh --print-path)" ...
#
# The sysroot may also come from the environment variable of the same name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model: GCC 12's win32 model has no std::thread or std::mutex,
# which Qt and QPDF need.
set(VELMORA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VELMORA_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELMORA_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again without the cache: the environment
# carries the sysroot's path into them.
if(VELMORA_WINDOWS_SYSROOT)
  set(ENV{VELMORA_WINDOWS_SYSROOT} "${VELMORA_WINDOWS_SYSROOT}")
elseif(DEFINED ENV{VELMORA_WINDOWS_SYSROOT})
  set(VELMORA_WINDOWS_SYSROOT "$ENV{VELMORA_WINDOWS_SYSROOT}")
endif()
if(NOT VELMORA_WINDOWS_SYSROOT)
  message(FATAL_ERROR "Set VELMORA_WINDOWS_SYSROOT to the folder scripts/windows-sysroot.sh "
                      "prints (scripts/windows-sysroot.sh --print-path)")
endif()
set(VELMORA_WINDOWS_SYSROOT "${VELMORA_WINDOWS_SYSROOT}" CACHE PATH "The Windows dependencies' sysroot")

# Libraries, headers and packages come from the sysroot and the compiler's own
# Windows root (its SDK headers, the mingw runtime, zlib) and nowhere else:
# the host's Linux libraries must never leak into a Windows link.
set(CMAKE_FIND_ROOT_PATH "${VELMORA_WINDOWS_SYSROOT}" /usr/${VELMORA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the Windows .pc files.
set(ENV{PKG_CONFIG_LIBDIR}
    "${VELMORA_WINDOWS_SYSROOT}/lib/pkgconfig:/usr/${VELMORA_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Qt's tools (moc, rcc, uic, lrelease) run on the build machine: they are the
# host's Qt of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

