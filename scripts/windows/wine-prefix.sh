# shellcheck shell=bash
# Sourced by the Windows scripts: a fresh 64-bit Wine prefix in a temporary folder (the
# caller removes it with wine_prefix_remove), quiet, with the MinGW runtime on Wine's
# search path for programs that do not carry it beside them.

mingw_runtime_dlls() {
  local compiler=x86_64-w64-mingw32-g++-posix dll
  for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    "$compiler" -print-file-name="$dll"
  done
}

# windows_path UNIX-PATH: the same file as a Windows program sees it, through drive Z:.
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

wine_prefix_create() {
  export WINEARCH=win64 WINEDEBUG=-all
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/brevato-wine.XXXXXX")
  export WINEPREFIX
  local dirs=() dll
  while read -r dll; do dirs+=("$(windows_path "$(dirname "$dll")")"); done < <(mingw_runtime_dlls)
  WINEPATH=$(IFS=';'; echo "${dirs[*]}")
  export WINEPATH
  # The first start fills the prefix (about 15 s); no dialog asks for Mono or Gecko.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
  # Wine 8 starts a prefix as Windows 7; the form and its installer need Windows 10.
  winecfg -v win10 >/dev/null 2>&1
}

wine_prefix_remove() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver --kill >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
