#!/usr/bin/env bash
# Builds the order form for 64-bit Windows from these sources, with Debian's MinGW-w64
# and a Qt built from Debian's own qt6-base source, and packages it:
#   build-windows/brevato-registration-setup.exe     the installer (NSIS; silent with /S)
#   build-windows/brevato-registration-portable.zip  the same files, to unpack anywhere
# The seller's build options go after the command, as to cmake:
#   scripts/build-windows.sh -DBREVATO_RELAY_HOST=smtp.example.net -DBREVATO_RELAY_PORT=587
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
started=$(date +%s)

echo "Building the order form for Windows. The first run builds Qt for Windows once"
echo "(1,395 steps: about 100 minutes on a busy two-core machine; later runs reuse it);"
echo "the form itself takes about 3 minutes."
scripts/install-deps.sh windows

qt=$(scripts/windows/build-qt.sh | tail -n 1)
build="build-windows"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Qt's own toolchain file finds that Qt and chain-loads the MinGW one; Qt's host tools
# (moc, rcc) are Debian's, of the same version.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DBREVATO_BUILD_TESTS=ON -DBREVATO_BUILD_BENCH=ON \
  "${launcher[@]}" "$@"
cmake --build "$build" -j "$(nproc)"

# Everything that is installed, in one folder.
stage="$top/$build/stage"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" --strip >/dev/null

# The installer, from the same folder; the seller's homepage goes into Add/Remove Programs.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
homepage=$(sed -n 's/^BREVATO_HOMEPAGE:[A-Z]*=//p' "$build/CMakeCache.txt")
scripts/windows/make-installer.sh "$stage" "$top/$build/brevato-registration-setup.exe" "$version" \
  -DICON="$top/$build/packaging/windows/brevato-registration.ico" -DURL_INFO_ABOUT="${homepage:-https://brevato.example}"

# The portable zip: the same files in one folder.
portable="$top/$build/portable/brevato-registration"
rm -rf "$top/$build/portable" "$build/brevato-registration-portable.zip"
mkdir -p "$(dirname "$portable")"
cp -r "$stage" "$portable"
(cd "$top/$build/portable" && zip -q -r -X "$top/$build/brevato-registration-portable.zip" brevato-registration)

echo
echo "Made in $(( ($(date +%s) - started + 30) / 60 )) min:"
ls -l "$build/brevato-registration-setup.exe" "$build/brevato-registration-portable.zip"
