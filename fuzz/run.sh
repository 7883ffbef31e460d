#!/bin/sh
# run.sh: builds the libFuzzer targets with clang into build-fuzz/ and runs each
# for a bounded time, starting from its seed corpus.
#   fuzz/run.sh [SECONDS] [TARGET...]     default 60 seconds; targets frame name write
# New inputs the fuzzer finds go to fuzz/out/<target>/ (not committed); a crash
# stops that target, leaves its file in fuzz/out/ and makes the script fail.
# Copy such a file into tests/crashers/<target>/ under a name saying what it broke.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-frame name write}
build=${TGASEQ_FUZZ_BUILD:-build-fuzz}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "run.sh: fuzzing needs clang++ (Debian: clang, libclang-rt-14-dev)" >&2
    exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DTGASEQ_FUZZ=ON -DTGASEQ_TESTS=OFF -DTGASEQ_TOOL=OFF \
    -DTGASEQ_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
set --
for t in $targets; do set -- "$@" "tgaseq_${t}_fuzzer"; done
cmake --build "$build" -j "$(nproc)" --target "$@"

status=0
for t in $targets; do
    out=fuzz/out/$t
    mkdir -p "$out"
    echo "run.sh: fuzzing $t for ${seconds}s"
    # Seeds are read from the committed corpus; what is new is written to out/.
    if ! "$build/fuzz/tgaseq_${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$out/" -print_final_stats=1 "$out" "fuzz/corpus/$t" >"$out.log" 2>&1; then
        echo "run.sh: $t failed; see $out.log and the crash file in $out/" >&2
        tail -n 40 "$out.log" >&2
        status=1
    else
        grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' "$out.log" | sed "s/^/run.sh: $t: /"
    fi
done
exit $status
