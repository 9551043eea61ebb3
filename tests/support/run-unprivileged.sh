#!/usr/bin/env bash
# Runs a test program as the ordinary user nobody when CTest runs as root, since root
# reads every file whatever its permissions and a test of an unreadable file would skip.
# The program, the files it wants beside it and the sanitizers' suppression files are
# copied to a folder that user can reach; it gets a home of its own.
#   run-unprivileged.sh [--beside FILE]... PROGRAM [ARGUMENT...]
set -euo pipefail
beside=()
while [ "${1:-}" = --beside ]; do
  beside+=("$2")
  shift 2
done
program=${1:?usage: run-unprivileged.sh [--beside FILE]... PROGRAM [ARGUMENT...]}
shift
[ "$(id -u)" -eq 0 ] || exec "$program" "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/program" "$work/home"
cp "$program" "$work/program/"
for file in "${beside[@]}"; do
  cp "$(dirname "$program")/$file" "$work/program/"
done
chmod -R a+rX "$work"
chown nobody:nogroup "$work/home"
chmod 700 "$work/home"

# suppressions=PATH in a sanitizer's options: the copy's path instead.
for options in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
  value=${!options:-}
  if [[ "$value" =~ (^|:)suppressions=([^:]*) ]]; then
    file=${BASH_REMATCH[2]}
    cp "$file" "$work/program/$options.supp"
    chmod a+r "$work/program/$options.supp"
    export "$options=${value/suppressions=$file/suppressions=$work/program/$options.supp}"
  fi
done

status=0
(cd "$work/program" && HOME=$work/home XDG_RUNTIME_DIR=$work/home XDG_CACHE_HOME=$work/home/.cache \
  XDG_CONFIG_HOME=$work/home/.config setpriv --reuid=nobody --regid=nogroup --clear-groups \
  "./$(basename "$program")" "$@") || status=$?
exit "$status"
