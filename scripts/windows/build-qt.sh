#!/usr/bin/env bash
# Builds Qt for 64-bit Windows from Debian's own qt6-base source, once, into a cache
# folder keyed by Debian's full qt6-base version (revision and security fixes included),
# the MinGW-w64 compiler's version and the options below; later runs reuse it.
# Prints the install prefix on its last line. About 100 minutes on two cores.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)

debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
compiler=x86_64-w64-mingw32-g++-posix
compiler_version="$($compiler -dumpfullversion) ($(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix))"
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
key=$(printf '%s\n' "$debian_version" "$compiler_version" "${qt_options[@]}" \
        "$(cat "$top/cmake/mingw-w64-x86_64.cmake")" | sha256sum | cut -c1-12)
cache=${BREVATO_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brevato-registration}
# A Debian version may hold ':' (an epoch), which no path should.
prefix="$cache/qt-${debian_version//:/_}-mingw64-$key"

echo "Qt for Windows: Debian qt6-base $debian_version, built with MinGW-w64 g++ $compiler_version (key $key)." >&2
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# A new Debian revision or compiler makes a new build; the old one is left for the
# seller to remove, since an older release may still be rebuilt from it.
for old in "$cache"/qt-*-mingw64-*; do
  [ -f "$old/.complete" ] || continue
  echo "An earlier Qt for Windows ($(du -sh "$old" | cut -f1)) lies in $old;" \
       "it is not used any more and can be removed with: rm -rf '$old'" >&2
done

echo "Building Qt $debian_version for Windows into $prefix." >&2
echo "This happens once and takes about 100 minutes on two cores; later runs reuse it." >&2

sudo_cmd=(); [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
work="$cache/work-${debian_version//:/_}"
src="$work/qt6-base"
mkdir -p "$work"
if [ ! -d "$src" ]; then
  # apt-get source needs a deb-src entry for the suite this exact version came from,
  # which for a security fix is bookworm-security.
  if ! apt-get source --print-uris "qt6-base=$debian_version" >/dev/null 2>&1; then
    echo "Adding deb-src entries (/etc/apt/sources.list.d/brevato-deb-src.sources) to fetch Qt's source." >&2
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      'Suites: bookworm bookworm-updates' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' '' \
      'Types: deb-src' 'URIs: http://deb.debian.org/debian-security' \
      'Suites: bookworm-security' 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' \
      | "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/brevato-deb-src.sources >/dev/null
    "${sudo_cmd[@]}" apt-get update -qq
  fi
  if ! apt-get source --print-uris "qt6-base=$debian_version" >/dev/null 2>&1; then
    echo "Debian's source of qt6-base $debian_version cannot be found in any deb-src entry." >&2
    exit 1
  fi
  # Unpacked beside its final place and moved there in one step, so that an interrupted
  # run leaves no half tree that a later run would take for whole.
  rm -rf "$work"/unpack.*
  unpack=$(mktemp -d "$work/unpack.XXXXXX")
  (cd "$unpack" && apt-get source --download-only "qt6-base=$debian_version" >&2 \
     && dpkg-source --no-check -x ./*.dsc tree >&2)
  mv "$unpack/tree" "$src"
  rm -rf "$unpack"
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
# What the licence notices shipped with the form say about this Qt.
{
  echo "debian_version=$debian_version"
  echo "compiler=MinGW-w64 g++ $compiler_version"
  printf 'option=%s\n' "${qt_options[@]}"
} >"$prefix/brevato-qt-build.txt"
touch "$prefix/.complete"
rm -rf "$build"
echo "$prefix"
