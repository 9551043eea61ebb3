# brevato_report_skips(test...): a test that skipped part of itself, and failed nothing,
# shows as skipped rather than passed; scripts/test.sh fails on skips it does not allow
# (tests/allowed-skips). CTest takes a matching output as a skip whatever the exit status,
# so each expression matches only a run whose summary has no failure: Qt Test's totals
# line, and GoogleTest's list of skipped tests when it ends the output (a list of failed
# tests would follow it).
function(brevato_report_skips)
  set(qt_test "Totals: [0-9]+ passed, 0 failed, [1-9][0-9]* skipped")
  set(google_test "\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*(\n *YOU HAVE [0-9]+ DISABLED TESTS?\n\n)?$")
  set_tests_properties(${ARGN} PROPERTIES SKIP_REGULAR_EXPRESSION "${qt_test};${google_test}")
endfunction()
