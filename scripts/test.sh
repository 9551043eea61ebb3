#!/usr/bin/env bash
# Builds everything and runs every test: once as built normally, then the Debian package
# installed and removed for real, then the plain C++ libraries cross-tested for Windows
# under Wine, then briefly the fuzzers, then the decoder's threaded tests under
# ThreadSanitizer, then every test again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# BREVATO_SKIP_<NAME>=1 turns a pass off for a quick local run (scripts/skip-switches.sh);
# refused under CI, and any value but 1 is refused everywhere.
source scripts/skip-switches.sh
check_skip_switches

scripts/install-deps.sh test

jobs=$(nproc)

export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# One code format: the sources must be as clang-format writes them.
scripts/check-format.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVATO_BUILD_TESTS=ON -DBREVATO_BUILD_BENCH=ON
cmake --build build -j "$jobs"
# Every CTest run: no test found fails, and so does a skip that tests/allowed-skips lacks.
scripts/run-ctest.sh build --output-on-failure -j "$jobs" --timeout 600

# --- The Debian package: built, checked with lintian, installed over an older version, ---
# the installed form and decoder run, removed without a trace. Needs root.
if ! skipping PACKAGE "the Debian package test"; then
  tests/package/package-test.sh build
fi

# --- Windows: the plain C++ libraries cross-built with MinGW-w64 and tested under Wine, ---
# so that portability cannot rot (no Qt for Windows needed; a few minutes). The whole form
# on Windows: scripts/build-windows.sh and scripts/test-windows.sh.
if ! skipping WINDOWS "the Windows cross-test of the plain C++ libraries"; then
  scripts/windows/test-pure-libraries.sh build-windows-pure
fi

# --- Fuzzing (short): the decoder's parsers under libFuzzer, 20 s per target. -------
# A longer run: scripts/fuzz.sh 300
if ! skipping FUZZ "the fuzzing pass"; then
  scripts/fuzz.sh 20
fi

# --- ThreadSanitizer (short): the decoder's read-ahead, its libraries and threaded tests ---
# only, built with clang apart from the rest (tests/tools/tsan).
if ! skipping TSAN "the ThreadSanitizer pass"; then
  CXX=clang++ cmake -S tests/tools/tsan -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-tsan -j "$jobs"
  # GLib's own locks are futexes TSan cannot see (tests/tools/tsan/tsan.supp says which
  # libraries), and its slice allocator hands memory between threads unseen: plain malloc.
  tsan_suppressions="$(pwd)/tests/tools/tsan/tsan.supp"
  G_SLICE=always-malloc \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$tsan_suppressions" \
    scripts/run-ctest.sh build-tsan --output-on-failure --timeout 600
fi

if ! skipping SANITIZERS "the sanitizer pass"; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVATO_SANITIZE=ON -DBREVATO_BUILD_TESTS=ON -DBREVATO_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  # Leaks fail the tests too. tests/lsan.supp names the libraries' own, each with its
  # reason; whole allocation stacks (no fast unwinding through the libraries' frames)
  # let its entries match.
  leak_suppressions="$(pwd)/tests/lsan.supp"
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS="suppressions=$leak_suppressions:print_suppressions=0" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    scripts/run-ctest.sh build-asan --output-on-failure -j "$jobs" --timeout 900
fi
