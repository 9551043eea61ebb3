#!/usr/bin/env bash
# The test command's skip switches: unset runs a pass, 1 skips it with a notice outside
# CI, anything else is refused, and .ci/run refuses every switch whatever the runner
# exports. The test command runs from a copy whose package installer is a stand-in that
# stops it, so that a switch let through ends the run there instead of building.
#   SkipSwitchesTest.sh SOURCE-FOLDER
set -euo pipefail
source "$(dirname "$0")/outcome.sh"
source_dir=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/.ci" "$copy/scripts"
cp "$source_dir/.ci/run" "$copy/.ci/"
cp "$source_dir/scripts/test.sh" "$source_dir/scripts/skip-switches.sh" "$copy/scripts/"
printf '#!/bin/sh\necho "reached the package installer"\nexit 97\n' >"$copy/scripts/install-deps.sh"
chmod +x "$copy/scripts/install-deps.sh"

failures=0
# expect NAME STATUS TEXT COMMAND...: COMMAND, in an environment holding only what the
# command line gives, ends with STATUS and writes a line holding TEXT.
expect() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local output status=0
  output=$(env -i PATH="$PATH" HOME="$copy" "$@" 2>&1) || status=$?
  judge "$name" "$want_status" "$want_text" "$status" "$output"
}

test_command=$copy/scripts/test.sh
reached="reached the package installer"
refused_value="a skip switch is either unset (the pass runs) or 1 (the pass is skipped)"
refused_in_ci="switches that skip tests are refused when CI is set"

expect "no switch: the run goes on" 97 "$reached" "$test_command"
expect "1 outside CI: the run goes on" 97 "$reached" BREVATO_SKIP_FUZZ=1 "$test_command"
expect "0 is refused" 2 "BREVATO_SKIP_FUZZ=0: $refused_value" BREVATO_SKIP_FUZZ=0 "$test_command"
expect "yes is refused" 2 "BREVATO_SKIP_TSAN=yes: $refused_value" BREVATO_SKIP_TSAN=yes "$test_command"
expect "empty is refused" 2 "$refused_value" BREVATO_SKIP_PACKAGE= "$test_command"
expect "1 under CI is refused" 2 "BREVATO_SKIP_FUZZ=1 would skip tests; $refused_in_ci" \
  CI=true BREVATO_SKIP_FUZZ=1 "$test_command"
expect "0 under CI is refused" 2 "$refused_in_ci" CI=1 BREVATO_SKIP_WINDOWS=0 "$test_command"
expect ".ci/run refuses a switch without CI from the runner" 2 "$refused_in_ci" \
  BREVATO_SKIP_SANITIZERS=1 "$copy/.ci/run"
expect ".ci/run runs without switches" 97 "$reached" "$copy/.ci/run"

# Where a pass would run: 1 skips it with a notice, unset runs it.
skipping_fuzz="source '$copy/scripts/skip-switches.sh'; if skipping FUZZ 'the fuzzing pass'; then echo skipped; else echo runs; fi"
expect "1 skips the pass and says so" 0 "NOTICE: BREVATO_SKIP_FUZZ=1: the fuzzing pass SKIPPED" \
  BREVATO_SKIP_FUZZ=1 bash -c "$skipping_fuzz"
expect "another switch leaves the pass running" 0 "runs" BREVATO_SKIP_TSAN=1 bash -c "$skipping_fuzz"
expect "unset runs the pass" 0 "runs" bash -c "$skipping_fuzz"

[ "$failures" -eq 0 ]
