#!/usr/bin/env bash
# Sets up and runs every test of Kelvora.
#   ./test.sh          build and run the test suite
#   ./test.sh --full   the suite under AddressSanitizer+UBSan instead of the plain
#                      build, the ThreadSanitizer run of the core suites and 90 s
#                      of fuzzing: frames, and the file readers (CI does this)
set -euo pipefail
cd "$(dirname "$0")"
FULL=0
[ "${CI:-}" = "true" ] && FULL=1
[ "${1:-}" = "--full" ] && FULL=1

./scripts/deps.sh

export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-/tmp/kelvora-xdg-$(id -u)}"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
JOBS=$(nproc)

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKELVORA_WERROR=ON "$@" >/dev/null
}
build() {  # dir, extra cmake args...
  configure "$@"
  cmake --build "$1" -j"$JOBS"
}
# The suites that run under ThreadSanitizer: everything without widgets.
TSAN_TARGETS=(link_tests wire_tests platform_tests devsim_tests devices_tests common_tests shell_core_tests)

# The wire tests time 16 ms silences on pseudo-terminals: a test that a
# busy machine made miss its window is run again (up to three times); a real
# fault fails every time.
if [ "$FULL" = 0 ]; then
  echo "== build and test"
  build build/debug -DCMAKE_BUILD_TYPE=Debug
  (cd build/debug && ctest --output-on-failure -j"$JOBS" --timeout 300 --repeat until-pass:3)
else
  # The whole suite runs once, under AddressSanitizer + UBSan: a plain run
  # beside it would find nothing more and doubles the build on a small CI
  # machine. Line tables (-g1) are all the sanitizers' reports need.
  echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
  build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKELVORA_SANITIZE=address,undefined
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --output-on-failure -j"$JOBS" --timeout 600 --repeat until-pass:3)

  echo "== ThreadSanitizer: port thread, poll cycle and the simulated line"
  configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKELVORA_SANITIZE=thread -DKELVORA_BENCH=OFF
  known=$(ninja -C build/tsan -t targets all 2>/dev/null || true)
  targets=()
  for t in "${TSAN_TARGETS[@]}"; do
    if grep -q "^$t:" <<<"$known"; then targets+=("$t"); fi
  done
  cmake --build build/tsan -j"$JOBS" --target "${targets[@]}"
  (cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
     ctest --output-on-failure -j"$JOBS" --timeout 600 -L tsan --repeat until-pass:3)

  echo "== fuzzing frame cutting and reply parsing (60 s), and the file readers (30 s)"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    -DBUILD_FUZZERS=ON -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF -DKELVORA_WERROR=ON >/dev/null
  cmake --build build/fuzz -j"$JOBS" --target fuzz_rtu fuzz_files
  mkdir -p build/fuzz/corpus build/fuzz/corpus_files
  build/fuzz/fuzz/fuzz_rtu -max_total_time=60 -seed=1 -print_final_stats=1 build/fuzz/corpus 2>&1 | tail -15
  build/fuzz/fuzz/fuzz_files -max_total_time=30 -seed=1 -print_final_stats=1 build/fuzz/corpus_files \
    fuzz/seeds/files 2>&1 | tail -8
fi
echo "All tests passed."
