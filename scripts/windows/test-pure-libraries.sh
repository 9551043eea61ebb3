#!/usr/bin/env bash
# The plain C++ libraries (field text, cipher and armour, order record, SMTP dialogue, font
# texts, the decoder's record reading) and their GoogleTest tests, cross-built for Windows
# with MinGW-w64 and run under Wine by CTest. Needs no Qt; a few minutes.
#   test-pure-libraries.sh [BUILD-FOLDER]     (default build-windows-pure)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-windows-pure}
cd "$top"
source scripts/windows/wine-prefix.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DBREVATO_PURE_ONLY=ON -DBREVATO_BUILD_TESTS=ON -DBREVATO_BUILD_BENCH=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"

trap wine_prefix_remove EXIT
wine_prefix_create
scripts/run-ctest.sh "$build" --output-on-failure --timeout 300
