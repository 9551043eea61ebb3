#!/usr/bin/env bash
# CTest as the test command runs it: a selection that finds no test fails, and so does a
# test that skipped part of itself (tests/support/TestSkips.cmake marks those) unless
# tests/allowed-skips names it with its reason.
#   run-ctest.sh BUILD-FOLDER [CTEST-OPTION...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: run-ctest.sh BUILD-FOLDER [CTEST-OPTION...]}
shift
allowed_file=$top/tests/allowed-skips

# Each entry: a test's name, then "# " and why it may skip. An entry without its reason
# is refused, so that the list stays short and explained.
allowed=()
while IFS= read -r line; do
  entry=${line%%#*}
  entry=${entry//[[:space:]]/}
  [ -n "$entry" ] || continue
  if [[ "$line" != *"#"*[![:space:]]* ]]; then
    echo "ERROR: $allowed_file: \"$entry\" gives no reason (name  # why)." >&2
    exit 2
  fi
  allowed+=("$entry")
done <"$allowed_file"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
(cd "$build" && ctest --no-tests=error "$@") 2>&1 | tee "$log" || status=$?

unallowed=()
while read -r name; do
  is_allowed=0
  for entry in "${allowed[@]}"; do
    [ "$entry" = "$name" ] && is_allowed=1
  done
  [ "$is_allowed" = 1 ] || unallowed+=("$name")
done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$log")

for name in "${unallowed[@]}"; do
  echo "ERROR: $name skipped tests, and $allowed_file does not allow it; its SKIP lines: ctest -R '^$name\$' -V" >&2
done
[ "$status" -eq 0 ] || exit "$status"
[ "${#unallowed[@]}" -eq 0 ] || exit 1
