#!/usr/bin/env bash
# Skips reach the test command: a test that skipped part of itself and failed nothing
# shows in CTest as skipped (tests/support/TestSkips.cmake), one that also failed shows
# as failed, and scripts/run-ctest.sh fails on a skip its list does not allow and on a
# selection without tests. The tests here print what Qt Test and GoogleTest print.
#   SkipReportTest.sh SOURCE-FOLDER
set -euo pipefail
source "$(dirname "$0")/outcome.sh"
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/tests" "$work/project"
cp "$source_dir/scripts/run-ctest.sh" "$work/scripts/"

qt_skip='PASS   : T::a()
SKIP   : T::b() no such thing here
   Loc: [T.cpp(9)]
Totals: 1 passed, 0 failed, 1 skipped, 0 blacklisted, 3ms'
qt_skip_and_fail='SKIP   : T::b() no such thing here
FAIL!  : T::c() Compared values are not the same
Totals: 1 passed, 1 failed, 1 skipped, 0 blacklisted, 3ms'
qt_pass='PASS   : T::a()
Totals: 2 passed, 0 failed, 0 skipped, 0 blacklisted, 3ms'
gtest_skip='[==========] 2 tests from 1 test suite ran. (0 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] S.a

  YOU HAVE 1 DISABLED TEST
'
gtest_skip_and_fail='[==========] 3 tests from 1 test suite ran. (0 ms total)
[  PASSED  ] 1 test.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] S.a
[  FAILED  ] 1 test, listed below:
[  FAILED  ] S.b

 1 FAILED TEST'

# Each case a test of its own: its output, then its exit status.
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
include("$source_dir/tests/support/TestSkips.cmake")
enable_testing()
function(fake name status)
  file(WRITE "\${CMAKE_BINARY_DIR}/\${name}.txt" "\${ARGN}\n")
  add_test(NAME \${name} COMMAND sh -c "cat '\${CMAKE_BINARY_DIR}/\${name}.txt'; exit \${status}")
  brevato_report_skips(\${name})
endfunction()
fake(qt_skip 0 [==[$qt_skip]==])
fake(qt_skip_and_fail 1 [==[$qt_skip_and_fail]==])
fake(qt_pass 0 [==[$qt_pass]==])
fake(gtest_skip 0 [==[$gtest_skip]==])
fake(gtest_skip_and_fail 1 [==[$gtest_skip_and_fail]==])
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null

failures=0
# expect NAME STATUS TEXT ALLOWED-SKIPS CTEST-OPTION...: run-ctest.sh with that list ends
# with STATUS and writes a line holding TEXT.
expect() {
  local name=$1 want_status=$2 want_text=$3
  printf '# the list\n%s\n' "$4" >"$work/tests/allowed-skips"
  shift 4
  local output status=0
  output=$("$work/scripts/run-ctest.sh" "$work/build" "$@" 2>&1) || status=$?
  judge "$name" "$want_status" "$want_text" "$status" "$output"
}

expect "a run that passes" 0 "100% tests passed" "" -R '_pass$'
expect "a Qt Test skip shows as skipped" 1 "ERROR: qt_skip skipped tests" "" -R '^qt_skip$'
expect "a GoogleTest skip shows as skipped" 1 "ERROR: gtest_skip skipped tests" "" -R '^gtest_skip$'
expect "an allowed skip passes" 0 "qt_skip (Skipped)" \
  "qt_skip  # the fake has nothing to test here" -R '^qt_skip$'
expect "only the test allowed" 1 "ERROR: gtest_skip skipped tests" \
  "qt_skip  # the fake has nothing to test here" -R '_skip$'
expect "a Qt Test failure beside a skip fails" 8 "qt_skip_and_fail (Failed)" \
  "qt_skip_and_fail  # allowed to skip, never to fail" -R 'qt_skip_and_fail'
expect "a GoogleTest failure beside a skip fails" 8 "gtest_skip_and_fail (Failed)" \
  "gtest_skip_and_fail  # allowed to skip, never to fail" -R 'gtest_skip_and_fail'
expect "a selection without tests fails" 8 "No tests were found" "" -R 'no_such_test'
expect "an entry without its reason is refused" 2 "\"qt_skip\" gives no reason" "qt_skip" -R '^qt_skip$'

[ "$failures" -eq 0 ]
