#!/bin/sh
# ci-extra.sh: the checking builds CI runs beside the ordinary one: the whole test
# suite under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer
# (build-asan/), the stress test under ThreadSanitizer (build-tsan/), the C host
# under valgrind's memcheck, and each fuzz target for FUZZ_SECONDS (default 60).
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
step() { echo "ci-extra: $*"; }

scripts/deps.sh --test

step "sanitizer build: every test under ASan, UBSan and LSan"
cmake -S . -B build-asan -DTGASEQ_WERROR=ON -DTGASEQ_SANITIZE=address >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$PWD/tests/lsan.supp":print_suppressions=0 ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "ThreadSanitizer build: the stress test"
cmake -S . -B build-tsan -DTGASEQ_WERROR=ON -DTGASEQ_SANITIZE=thread -DTGASEQ_TOOL=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target tgaseq_stress_tests tgaseq_module
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build-tsan/tgaseq_stress_tests

step "valgrind memcheck: the C host"
cmake -S . -B build-valgrind -DTGASEQ_WERROR=ON >/dev/null
cmake --build build-valgrind -j "$jobs" --target tgaseq_c_host tgaseq_module
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    build-valgrind/tgaseq_c_host build-valgrind/tgaseq.so

step "fuzzing: each target for ${fuzz_seconds}s"
fuzz/run.sh "$fuzz_seconds"
step "all passed"
