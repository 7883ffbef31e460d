#!/bin/sh
# deps.sh: installs the Debian packages the build needs, when missing.
#   scripts/deps.sh          what building the module and the tool needs
#   scripts/deps.sh --test   that, plus what the tests need (GoogleTest, the
#                            peer encoders the interoperability suite runs,
#                            FUSE for the delay mount, and mingw-w64 and Wine
#                            for the Windows form's tests)
#   scripts/deps.sh --windows  that, plus mingw-w64 to build tgaseq.dll
#   scripts/deps.sh --bench  that, plus what the benchmarks need (Google
#                            Benchmark, the peers bench/compare runs, and
#                            FUSE for the delay mount)
set -eu

packages="cmake make g++ pkg-config nlohmann-json3-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libpng-dev"
mingw="g++-mingw-w64-x86-64 g++-mingw-w64-i686"
if [ "${1:-}" = "--test" ]; then
    packages="$packages libgtest-dev libgmock-dev binutils ffmpeg imagemagick python3 python3-pil python3-numpy clang libclang-rt-14-dev valgrind"
    # The delay mount, which the frame-count tests use as a case-insensitive file system.
    packages="$packages libfuse3-dev fuse3"
    # The Windows form's tests: both DLLs run under Wine, 64-bit and 32-bit.
    packages="$packages $mingw wine wine64 wine32"
elif [ "${1:-}" = "--windows" ]; then
    packages="$packages $mingw"
elif [ "${1:-}" = "--bench" ]; then
    # Google Benchmark, and the peers bench/compare times beside the module.
    # libfuse3-dev and fuse3: the delay mount of bench/open_delay.
    packages="$packages libbenchmark-dev libstb-dev ffmpeg python3 python3-pil libfuse3-dev fuse3"
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "deps.sh: installing:$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif command -v sudo >/dev/null 2>&1; then
    run="sudo"
else
    echo "deps.sh: run as root: dpkg --add-architecture i386 && apt-get update && apt-get install -y$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half comes from the i386 architecture, which apt must know first.
case " $missing " in
    *" wine32 "*)
        if ! dpkg --print-foreign-architectures | grep -qx i386; then $run dpkg --add-architecture i386; fi ;;
esac
# Another apt run may hold the lock for a while; wait for it rather than fail.
$run apt-get -o DPkg::Lock::Timeout=600 update -q
$run apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $missing
