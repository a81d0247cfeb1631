#!/usr/bin/env bash
# Sets up and runs every test of Kelvora.
#   ./test.sh          build and run the test suite
#   ./test.sh --full   the suite under AddressSanitizer+UBSan instead of the plain
#                      build, the ThreadSanitizer run of the core suites and of
#                      the forms on the simulated line, and a short run of every
#                      fuzz target from its seed corpus (CI does this)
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
# The suites that run under ThreadSanitizer: everything without widgets, and
# the forms that drive the real port thread on the simulated line.
TSAN_TARGETS=(link_tests wire_tests platform_tests devsim_tests devices_tests common_tests shell_core_tests ui_line_tests)
# Seconds of fuzzing per target in CI; each starts from its seed corpus in
# fuzz/seeds/<name> (what earlier, longer runs found, minimised).
FUZZ_TARGETS=(rtu:60 files:30 settingsfiles:20 devices:15 scan:12 numbers:10 servicekey:10 makerini:10)

# Sanitizer reports go to files, one per process, and any report fails the
# run: a retry that passes (ctest --repeat until-pass) never hides one.
SANITIZER_LOGS="$PWD/build/sanitizer-reports"
sanitized_ctest() {  # build dir, ctest args...
  local dir=$1; shift
  rm -rf "$SANITIZER_LOGS"
  mkdir -p "$SANITIZER_LOGS"
  local rc=0
  (cd "$dir" && ctest "$@") || rc=$?
  local reports
  reports=$(find "$SANITIZER_LOGS" -type f 2>/dev/null | sort)
  if [ -n "$reports" ]; then
    echo "== sanitizer reports (the run fails whatever the retries gave):"
    for f in $reports; do
      echo "---- $f"
      head -c 20000 "$f"
    done
    return 1
  fi
  return "$rc"
}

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
  # machine. Line tables (-g1) are all the sanitizers' reports need. The
  # benchmarks are not run here, so not built here (./test.sh builds them).
  # The sanitizer builds use clang, which compiles them in half the time
  # GCC takes (the fuzzers need it anyway).
  # The fuzzers are built in the same tree: its libraries carry the fuzzers'
  # coverage hooks as well (empty calls for the test programs), instead of a
  # third build of the whole program.
  echo "== build and test under AddressSanitizer + UndefinedBehaviorSanitizer"
  build build/asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DKELVORA_SANITIZE=address,undefined -DKELVORA_TEST_SHARDS=ON -DKELVORA_BENCH=OFF -DBUILD_FUZZERS=ON

  # Most of the sanitized suites' time is the tests on the line, which wait
  # for the simulated devices: the ThreadSanitizer build takes the idle CPU
  # meanwhile, at the lowest priority, its output in a log.
  BACKGROUND_LOG="$PWD/build/background-build.log"
  mkdir -p build
  (
    set -e
    configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DKELVORA_SANITIZE=thread -DKELVORA_BENCH=OFF -DKELVORA_TEST_SHARDS=ON
    known=$(ninja -C build/tsan -t targets all 2>/dev/null || true)
    targets=()
    for t in "${TSAN_TARGETS[@]}"; do
      if grep -q "^$t:" <<<"$known"; then targets+=("$t"); fi
    done
    nice -n 19 cmake --build build/tsan -j"$JOBS" --target "${targets[@]}"
  ) >"$BACKGROUND_LOG" 2>&1 &
  BACKGROUND=$!
  kill_tree() {  # pid: the process and everything it started
    local child
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
  }
  background_done() {
    if ! wait "$BACKGROUND"; then
      tail -n 100 "$BACKGROUND_LOG"
      echo "the ThreadSanitizer build failed (all of it in $BACKGROUND_LOG)"
      exit 1
    fi
  }

  # The tests on the line each take a "line" slot (tests/CMakeLists.txt):
  # as many run at once as there are cores, beside the other suites.
  LINE_SLOTS="$PWD/build/line-slots.json"
  printf '{"version":{"major":1,"minor":0},"local":[{"line":[{"id":"0","slots":%d}]}]}\n' "$JOBS" >"$LINE_SLOTS"
  TEST_JOBS=$((2 * JOBS))

  rc=0
  ASAN_OPTIONS="detect_leaks=1:log_path=$SANITIZER_LOGS/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$SANITIZER_LOGS/ubsan" \
    sanitized_ctest build/asan --output-on-failure -j"$TEST_JOBS" --resource-spec-file "$LINE_SLOTS" --timeout 600 --repeat until-pass:3 || rc=$?
  if [ "$rc" != 0 ]; then
    kill_tree "$BACKGROUND"
    wait "$BACKGROUND" 2>/dev/null || true
    exit "$rc"
  fi
  background_done

  # The fuzzers run one at a time beside the ThreadSanitizer suites (which
  # wait on the line most of the time), at the lowest priority; their
  # verdict is read when those suites are through.
  FUZZ_LOG="$PWD/build/asan/fuzz.log"
  (
    set -e
    for ft in "${FUZZ_TARGETS[@]}"; do
      name=${ft%%:*} seconds=${ft##*:}
      corpus=build/asan/corpus/$name
      mkdir -p "$corpus" "fuzz/seeds/$name"
      echo "-- fuzz_$name ($seconds s)"
      # New finds go into the build's corpus; the seeds in the repository
      # are only read (minimise and commit them after a longer run).
      if ! (cd build/asan && nice -n 19 "fuzz/fuzz_$name" -max_total_time="$seconds" -seed=1 -print_final_stats=1 \
            "../../$corpus" "../../fuzz/seeds/$name" >"corpus/$name.log" 2>&1); then
        tail -n 80 "build/asan/corpus/$name.log"
        echo "fuzz_$name failed: the input is in build/asan/crash-* (or leak-*, timeout-*)"
        exit 1
      fi
      grep -E "^#[0-9]+[[:space:]]+DONE" "build/asan/corpus/$name.log" || true
    done
  ) >"$FUZZ_LOG" 2>&1 &
  FUZZING=$!

  echo "== ThreadSanitizer: port thread, poll cycle, the simulated line and the forms on it"
  # Qt's libraries are not built with ThreadSanitizer and hand work to their
  # thread pool (image scaling and conversion while painting) through futexes
  # it cannot see: ignore_noninstrumented_modules drops what malloc, free and
  # memcpy do when Qt itself calls them. Every access made by our own
  # (instrumented) code is still checked. tests/tsan.supp: glibc's tzset.
  rc=0
  TSAN_OPTIONS="ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1:log_path=$SANITIZER_LOGS/tsan:suppressions=$PWD/tests/tsan.supp" \
    sanitized_ctest build/tsan --output-on-failure -j"$TEST_JOBS" --resource-spec-file "$LINE_SLOTS" --timeout 600 -L tsan --repeat until-pass:3 || rc=$?

  echo "== fuzzing: frames, boot loader, device decoding, scan, number entry, program files, device settings files"
  frc=0
  wait "$FUZZING" || frc=$?
  cat "$FUZZ_LOG"
  [ "$rc" = 0 ] || exit "$rc"
  [ "$frc" = 0 ] || exit "$frc"
fi
echo "All tests passed."
