# Sourced by scripts/test.sh. Switches BREVATO_SKIP_<NAME>=1 turn a whole pass off, for a
# quick local run. A skipped pass is never silent: under CI every such switch is refused
# before anything runs, and elsewhere each skip is announced where the pass would have run.
# A switch is either unset (the pass runs) or 1; any other value is refused, so that
# BREVATO_SKIP_FUZZ=0 or =yes cannot leave a reader unsure what ran.

# check_skip_switches: exits with 2 and says why if a switch is refused.
check_skip_switches() {
  local switch
  for switch in $(compgen -v BREVATO_SKIP_ || true); do
    if [ -n "${CI:-}" ]; then
      echo "ERROR: $switch=${!switch} would skip tests; switches that skip tests are refused when CI is set." >&2
      exit 2
    fi
    if [ "${!switch}" != 1 ]; then
      echo "ERROR: $switch=${!switch}: a skip switch is either unset (the pass runs) or 1 (the pass is skipped)." >&2
      exit 2
    fi
  done
}

# skipping NAME WHAT: true when BREVATO_SKIP_<NAME>=1 turns the pass WHAT off (and says so).
skipping() {
  local switch=BREVATO_SKIP_$1
  [ -n "${!switch+set}" ] || return 1
  check_skip_switches
  echo "########################################################################" >&2
  echo "## NOTICE: $switch=1: $2 SKIPPED. This run does not test everything." >&2
  echo "########################################################################" >&2
}
