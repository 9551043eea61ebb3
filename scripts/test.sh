#!/usr/bin/env bash
# Builds everything and runs every test: once as built normally, then the Debian package
# installed and removed for real, then the plain C++ libraries cross-tested for Windows
# under Wine, then briefly the fuzzers, then every test again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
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
(cd build && ctest --output-on-failure -j "$jobs" --timeout 600)

# --- The Debian package: built, checked with lintian, installed over an older version, ---
# the installed form and decoder run, removed without a trace. Needs root.
if [ "${BREVATO_SKIP_PACKAGE:-0}" != 1 ]; then
  tests/package/package-test.sh build
fi

# --- Windows: the plain C++ libraries cross-built with MinGW-w64 and tested under Wine, ---
# so that portability cannot rot (no Qt for Windows needed; a few minutes). The whole form
# on Windows: scripts/build-windows.sh and scripts/test-windows.sh.
if [ "${BREVATO_SKIP_WINDOWS:-0}" != 1 ]; then
  scripts/windows/test-pure-libraries.sh build-windows-pure
fi

# --- Fuzzing (short): the decoder's parsers under libFuzzer, 20 s per target. -------
# A longer run: scripts/fuzz.sh 300
if [ "${BREVATO_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh 20
fi

if [ "${BREVATO_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBREVATO_SANITIZE=ON -DBREVATO_BUILD_TESTS=ON -DBREVATO_BUILD_BENCH=OFF
  cmake --build build-asan -j "$jobs"
  # Leaks fail the tests too. tests/lsan.supp names the libraries' own, each with its
  # reason; whole allocation stacks (no fast unwinding through the libraries' frames)
  # let its entries match.
  leak_suppressions="$(pwd)/tests/lsan.supp"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
     LSAN_OPTIONS="suppressions=$leak_suppressions:print_suppressions=0" \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j "$jobs" --timeout 900)
fi
