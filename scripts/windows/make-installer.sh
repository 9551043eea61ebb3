#!/usr/bin/env bash
# Makes the Windows installer from a staging folder, the one way the build and the tests do:
#   scripts/windows/make-installer.sh STAGE OUTFILE VERSION [makensis -DNAME=VALUE ...]
# STAGE holds exactly what is installed; VERSION is one to four numbers (3.0, 3.0.1).
# Options such as -DICON=form.ico or -DURL_INFO_ABOUT=https://... go to makensis.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 STAGE OUTFILE VERSION [makensis -DNAME=VALUE ...]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
stage=$(cd "$1" && pwd)
outfile=$(realpath -m "$2")
version=$3
shift 3
if ! [[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  echo "make-installer.sh: the version must be one to four numbers joined by dots, not \"$version\"" >&2
  exit 2
fi
# Windows' version details want four numbers.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
version_quad=$(IFS=.; echo "${parts[*]}")

# The installer lists every file, so that its uninstaller removes exactly those.
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
python3 "$top/scripts/windows/installer-lists.py" "$stage" "$lists/install-files.nsh" "$lists/remove-files.nsh"
makensis -V2 -DSTAGE="$stage" -DOUTFILE="$outfile" -DVERSION="$version" -DVERSION_QUAD="$version_quad" \
  -DFILES="$lists/install-files.nsh" -DREMOVE="$lists/remove-files.nsh" "$@" \
  "$top/packaging/windows/installer.nsi"
