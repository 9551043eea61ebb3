#!/usr/bin/env bash
# Builds the order form for 64-bit Windows from these sources, with Debian's MinGW-w64
# and a Qt built from Debian's own qt6-base source, and packages it:
#   build-windows/brevato-registration-setup.exe     the installer (NSIS; silent with /S)
#   build-windows/brevato-registration-portable.zip  the same files, to unpack anywhere
# The seller's build options go after the command, as to cmake:
#   scripts/build-windows.sh -DBREVATO_RELAY_HOST=smtp.example.net -DBREVATO_RELAY_PORT=587
# With the seller's signing settings (BREVATO_SIGN_*, see scripts/windows/sign.sh) every
# program file shipped is signed, and every signature checked, before the build is done.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
started=$(date +%s)

echo "Building the order form for Windows. The first run builds Qt for Windows once"
echo "(1,395 steps: about 100 minutes on a busy two-core machine; later runs reuse it);"
echo "the form itself takes about 3 minutes."
scripts/install-deps.sh windows

# Any signing setting means the seller wants a signed release: bad settings stop the build
# here, before the long part, rather than after it.
signing=0
if compgen -e | grep -q '^BREVATO_SIGN_'; then
  signing=1
  scripts/windows/sign.sh --check
fi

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

setup="$top/$build/brevato-registration-setup.exe"
zip="$top/$build/brevato-registration-portable.zip"
sign_define=()
if [ "$signing" = 1 ]; then
  # A package is either wholly signed and checked or not there: makensis leaves its setup
  # behind when the signing of it fails, and an older package must not pass for this one.
  rm -f "$setup" "$zip"
  trap 'rm -f "$setup" "$zip"' EXIT
  export BREVATO_HOMEPAGE=$homepage
  # Every program file, found by content (the MZ header), whatever its name.
  program_files=()
  while IFS= read -r -d '' file; do
    [ "$(head -c 2 "$file")" = MZ ] && program_files+=("$file")
  done < <(find "$stage" -type f -print0 | sort -z)
  scripts/windows/sign.sh "${program_files[@]}" >/dev/null
  echo "Signed ${#program_files[@]} program files in the stage."
  # NSIS's own plugin DLLs, which the setup unpacks and loads, signed as copies.
  plugins="$top/$build/installer/signed-plugins"
  rm -rf "$plugins"
  cp -r /usr/share/nsis/Plugins/amd64-unicode "$plugins"
  scripts/windows/sign.sh "$plugins"/*.dll >/dev/null
  sign_define=(-DSIGN_COMMAND="$top/scripts/windows/sign.sh" -DSIGNED_PLUGINS="$plugins")
fi
scripts/windows/make-installer.sh "$stage" "$setup" "$version" \
  -DICON="$top/$build/packaging/windows/brevato-registration.ico" -DURL_INFO_ABOUT="$homepage" "${sign_define[@]}"

# The portable zip: the same files in one folder.
portable="$top/$build/portable/brevato-registration"
rm -rf "$top/$build/portable" "$zip"
mkdir -p "$(dirname "$portable")"
cp -r "$stage" "$portable"
(cd "$top/$build/portable" && zip -q -r -X "$zip" brevato-registration)

if [ "$signing" = 1 ]; then
  scripts/windows/verify-signatures.sh "$setup" "$zip" "${BREVATO_SIGN_CA_FILE:-}"
  trap - EXIT
fi

echo
echo "Made in $(( ($(date +%s) - started + 30) / 60 )) min:"
ls -l "$build/brevato-registration-setup.exe" "$build/brevato-registration-portable.zip"
if [ "$signing" = 0 ]; then
  cat <<'NOTICE'

************************************************************************************
* NOT SIGNED. Windows treats these files as coming from an unknown publisher:      *
*  - SmartScreen warns before an unsigned setup or program from the internet runs; *
*    customers must click "More info" and "Run anyway".                            *
*  - Smart App Control (Windows 11, on in some clean installs) blocks unsigned     *
*    programs and DLLs outright: the form does not start.                          *
* To sign, set BREVATO_SIGN_PKCS12 (or BREVATO_SIGN_PKCS11_MODULE,                 *
* BREVATO_SIGN_PKCS11_KEY and BREVATO_SIGN_CERT), BREVATO_SIGN_PASSWORD_FILE and   *
* BREVATO_SIGN_TIMESTAMP_URL, and build again (README.md, Windows, "Signing").     *
************************************************************************************
NOTICE
fi
