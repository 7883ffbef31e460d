#!/bin/sh
# build-windows.sh: cross-compiles tgaseq.dll, the handler's Windows form, with
# Debian's mingw-w64 for 64-bit and 32-bit Windows into build-win64/ and
# build-win32/ (with the Windows test host beside each DLL). Arguments are
# passed to both configure steps, e.g. -DTGASEQ_WERROR=ON.
#   scripts/deps.sh --windows && scripts/build-windows.sh
set -eu
cd "$(dirname "$0")/.."
jobs=${TGASEQ_WINDOWS_JOBS:-8}
# Run from inside another make, the builds below keep to their own job count.
unset MAKEFLAGS MFLAGS MAKELEVEL
for arch in 64 32; do
    case $arch in
        64) toolchain=cmake/mingw-w64-x86_64.cmake ;;
        32) toolchain=cmake/mingw-w64-i686.cmake ;;
    esac
    cmake -S . -B "build-win$arch" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "build-win$arch" -j "$jobs"
done
