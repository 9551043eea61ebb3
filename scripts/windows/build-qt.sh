#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own qt6-base source, once, into a cache
# folder keyed by the Qt version and the options below; later runs reuse it.
# Prints the install prefix on its last line. About 30-40 minutes on two cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

qt_version=$(dpkg-query -W -f='${source:Upstream-Version}' qt6-base-dev | sed 's/+dfsg.*//')
qt_options=(
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF
  # Debian's source leaves out the Wintab header; tablets do not matter to an order form.
  -DFEATURE_tabletevent=OFF
  # The windows platform plugin of this Qt does not compile with OpenGL off.
  -DFEATURE_opengl=ON -DINPUT_opengl=desktop
  -DFEATURE_printsupport=ON -DFEATURE_testlib=ON
)
key=$(printf '%s\n' "$qt_version" "${qt_options[@]}" "$(cat "$top/cmake/mingw-w64-x86_64.cmake")" | sha256sum | cut -c1-12)
cache=${BREVATO_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brevato-registration}
prefix="$cache/qt-$qt_version-mingw64-$key"

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

echo "Building Qt $qt_version for Windows into $prefix." >&2
echo "This happens once and takes about 30-40 minutes on two cores; later runs reuse it." >&2

work="$cache/qt-$qt_version-work"
mkdir -p "$work"
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
if [ -z "$src" ]; then
  # apt-get source needs a deb-src entry for the suite that Qt came from.
  if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
    echo "Adding a deb-src entry (/etc/apt/sources.list.d/brevato-deb-src.sources) to fetch Qt's source." >&2
    sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/brevato-deb-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  (cd "$work" && apt-get source --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)" >&2 \
     && dpkg-source --no-check -x ./*.dsc >&2)
  src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
fi

build="$work/build-$key"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  "${qt_options[@]}" >&2
# Ninja's own status line shows the progress: [done/total].
NINJA_STATUS='[Qt %f/%t %es] ' cmake --build "$build" -j "$(nproc)" >&2
cmake --install "$build" >&2
touch "$prefix/.complete"
rm -rf "$build"
echo "$prefix"
