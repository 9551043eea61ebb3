#!/usr/bin/env bash
# Tests the Windows build under Wine (a 64-bit prefix in a temporary folder, Xvfb for
# the display), after bringing the build up to date with scripts/build-windows.sh (its
# options kept from the last run):
#   1. the cross-built tests that need no Linux server, by CTest through Wine;
#   2. the installer: silent install into a path with spaces under a user named
#      "Jürgen Müller", the installed form's main window shown by the windows platform,
#      F1 opening the help, and the uninstaller removing every file; then the installer's
#      behaviour on a customer's machine (scripts/windows/installer-checks.sh);
#   3. the e-mail road: the Windows build sends an order through a Postfix relay on
#      loopback with STARTTLS (schannel), trusting the test CA as a built-in CA and from
#      the Windows certificate store, and is refused without that CA; the Linux decoder
#      reads every delivered order back to the typed values;
#   4. printing: the order printed into a PDF file (a path with spaces), read back with
#      pdftotext.
# What Wine cannot do is listed in expected_failures below with its reason, reported as
# XFAIL, and fails the run only if it unexpectedly passes. Needs root (Postfix).
#   BREVATO_SCREENSHOT=docs/windows-under-wine.png scripts/test-windows.sh   also keeps a screenshot
#   BREVATO_SKIP_CROSS_TESTS=1 scripts/test-windows.sh   only the installer, e-mail and printing checks
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# The same switch rules as the test command: unset or 1, nothing else, and none under CI.
source scripts/skip-switches.sh
check_skip_switches
scripts/install-deps.sh windows
build="$top/build-windows"
# Never the tests of older sources: the build and the installer are brought up to date.
scripts/build-windows.sh
qt=$(scripts/windows/build-qt.sh | tail -n 1)

# The Linux side: the relay helper and the seller's decoder, built natively.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target relay-for-wine brevato-order-decode

# Checks Wine cannot pass, each with the reason (name -> reason).
declare -A expected_failures=(
  ["order sent with STARTTLS through schannel, trusting the test CA as a built-in CA"]="Wine's PFXImportCertStore (crypt32, through GnuTLS) refuses a PKCS#12 file that holds certificates but no private key (Wine prints \"GnuTLS error: The requested data were not available.\"), and Qt's schannel back end hands the application's own CAs to Windows as exactly such a file; so under Wine they never reach the chain check, and the relay's issuer is not found (the form's message 1005). The same CA from the Windows certificate store passes below."
)

source scripts/windows/wine-prefix.sh
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  wine_prefix_remove
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export LANG=C.UTF-8
# Wine names the profile folder after the user: C:\users\Jürgen Müller.
export USER="Jürgen Müller"
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

# The display first: Wine's desktop process, started with the prefix, lives on for a
# while, and a program that finds it without a display can make no window.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
DISPLAY=":$(cat "$work/display")"
export DISPLAY
wine_prefix_create

passed=() failed=() xfailed=()
# check NAME COMMAND...: runs one check and records its outcome.
check() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    if [ -n "${expected_failures[$name]:-}" ]; then
      echo "XPASS $name: expected to fail under Wine (${expected_failures[$name]}), but passed"
      failed+=("$name (unexpected pass)")
    else
      passed+=("$name")
    fi
  elif [ -n "${expected_failures[$name]:-}" ]; then
    echo "XFAIL $name: ${expected_failures[$name]}"
    xfailed+=("$name")
  else
    echo "FAIL $name"
    failed+=("$name")
  fi
}

# The Qt of the build tree, for the tests run from there (the installed form carries its
# own). Wine hands a Windows program WINEQT_* as QT_*, and no QT_* of its own.
qt_env=(WINEPATH="$WINEPATH;$(windows_path "$qt/bin")" WINEQT_PLUGIN_PATH="$(windows_path "$qt/plugins")")

# --- 1. The cross-built tests, by CTest through Wine (windows platform on Xvfb). -------
# A Windows program takes its user locale from the wineserver, which takes it from the
# Unix locale it was started in: the comma-locale runs get a server of their own.
cross_tests() {
  (cd "$build" && env "${qt_env[@]}" ctest --no-tests=error --output-on-failure --timeout 240 -E '_de_DE$') &&
    wineserver -k && wineserver -w &&
    (cd "$build" && env "${qt_env[@]}" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 \
       ctest --no-tests=error --output-on-failure --timeout 240 -R '_de_DE$')
}
if skipping CROSS_TESTS "the cross-built tests under Wine"; then
  echo "=== cross-built tests under Wine: left out (BREVATO_SKIP_CROSS_TESTS)"
else
  check "cross-built tests under Wine" cross_tests
fi

# --- 2. Installer, start-up, help, uninstaller. -----------------------------------------
install_dir='C:\users\Jürgen Müller\Programme mit Leerzeichen\Brevato V3'
unix_install_dir="$WINEPREFIX/drive_c/users/Jürgen Müller/Programme mit Leerzeichen/Brevato V3"
start_menu_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brevato V3 Registration Form.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\example.brevato.Registration'

silent_install() {
  # cmd passes the line as it stands: NSIS wants /D= last and unquoted.
  wine cmd /c "$(windows_path "$build/brevato-registration-setup.exe") /S /D=$install_dir" >/dev/null 2>&1
  wineserver -w
  diff <(cd "$build/stage" && find . -type f | sort) \
       <(cd "$unix_install_dir" && find . -type f ! -name uninstall.exe | sort) &&
    [ -f "$unix_install_dir/uninstall.exe" ] && [ -f "$start_menu_entry" ] &&
    wine reg query "$uninstall_key" >/dev/null 2>&1
}
check "silent install into a path with spaces and umlauts" silent_install

# window_named TITLE: the first visible window of that exact title, within 60 s.
window_named() {
  local id
  for _ in $(seq 120); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}

installed_form_starts() {
  # No Qt of the build, no MinGW runtime on the path: only what the installer put there.
  env -u WINEPATH -u WINEQT_PLUGIN_PATH wine "$install_dir\\brevato-registration.exe" \
    >"$work/form.log" 2>&1 &
  local main
  main=$(window_named "Brevato V3 Registration Form") || { cat "$work/form.log"; return 1; }
  xwininfo -id "$main" | grep -E 'Width|Height|Map State'
  xwininfo -id "$main" | grep -q 'IsViewable' || return 1
  # The instruction window opens over it at the first tick; F1 there opens the help.
  # Xvfb has no window manager, so the key goes to the window focused by hand.
  local instruction
  instruction=$(window_named "Instruction") || return 1
  import -window root "$work/screen.png"
  xdotool windowfocus --sync "$instruction" key --clearmodifiers F1
  window_named "Brevato V3 Registration Form Help" >/dev/null || { cat "$work/form.log"; return 1; }
  if [ -n "${BREVATO_SCREENSHOT:-}" ]; then
    # The form with its instruction window over it, as it starts; Xvfb's black cut away.
    # (Grabbing the main window after closing the other leaves a black hole: no
    # compositor keeps what lay under it.)
    convert "$work/screen.png" -trim +repage "$top/$BREVATO_SCREENSHOT"
  fi
}
check "installed form shows its main window; F1 opens the help" installed_form_starts
wineserver -k >/dev/null 2>&1 || true

silent_uninstall() {
  wine "$install_dir\\uninstall.exe" /S >/dev/null 2>&1
  # The uninstaller runs on from a copy of itself; wait for it.
  for _ in $(seq 60); do [ -e "$unix_install_dir" ] || break; sleep 0.5; done
  wineserver -w
  [ ! -e "$unix_install_dir" ] && [ ! -e "$start_menu_entry" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1
}
check "uninstaller removes every file, the Start-menu entry and its key" silent_uninstall

# Repair, upgrade, downgrade, refused folders, a running form, an old Windows.
source scripts/windows/installer-checks.sh
installer_checks_prepare "$work/installer"
installer_rows "$build/stage" "$build/brevato-registration-setup.exe"

# --- 3 and 4. The e-mail road through a Postfix relay, and printing into a PDF file. ----
coproc relay { build/tests/windows/relay-for-wine; }
# shellcheck disable=SC2154 # relay_PID is set by coproc
relay_pid=$relay_PID
read -r relay_port <&"${relay[0]}"
read -r relay_ca <&"${relay[0]}"
read -r relay_maildir <&"${relay[0]}"
mkdir -p "$work/Ordner mit Leerzeichen"
pdf="$work/Ordner mit Leerzeichen/Bestellung.pdf"

# The windows platform on Xvfb, and Qt Test's report on the terminal (there is no console).
road_env=("${qt_env[@]}" WINEQT_FORCE_STDERR_LOGGING=1 BREVATO_WINE_RELAY_PORT="$relay_port"
          BREVATO_WINE_RELAY_CA="$(windows_path "$relay_ca")" BREVATO_WINE_PDF="$(windows_path "$pdf")")
road() {
  env "${road_env[@]}" wine "$build/tests/windows/windows_road_tests.exe" "$@"
}
orders_sent=0
send_order() { road "$1" && orders_sent=$((orders_sent + 1)); }
check "order sent with STARTTLS through schannel, trusting the test CA as a built-in CA" \
  send_order orderTravelsThroughTheRelayWithStartTls
# Before the next check, which trusts the CA from the store only while it runs.
check "relay with an untrusted certificate refused as on Linux" road untrustedRelayIsRefused
check "order sent with STARTTLS through schannel, trusting the test CA from the Windows store" \
  send_order orderTravelsThroughTheRelayTrustedByTheWindowsStore

order_decodes() {
  build/tools/brevato-order-decode --format json --reveal-card "$relay_maildir" >"$work/orders.json" &&
    python3 - "$work/orders.json" "$orders_sent" <<'PY'
import json, sys
orders = json.load(open(sys.argv[1], encoding="utf-8"))
assert orders and len(orders) == int(sys.argv[2]), (sys.argv[2], orders)
expected = {"name": "Jürgen Müller", "company": "Müller & Söhne, Köln", "address": "Hauptstraße 1\r\n50667 Köln",
            "email": "jm@mueller.example", "cardNumber": "4111111111111111", "nameOnCard": "J MUELLER",
            "expirationDate": "12/27", "copies": "3", "users": "10", "comments": "Rechnung im März, bitte.",
            "textEncoding": "UTF-8"}
for order in orders:
    wrong = {k: (order.get(k), v) for k, v in expected.items() if str(order.get(k)) != v}
    assert not wrong, wrong
    print("decoded:", {k: order[k] for k in expected})
PY
}
check "delivered order decodes on Linux to the typed values (UTF-8)" order_decodes
relay_input=${relay[1]}
exec {relay_input}>&- # the relay stops, and removes its folders, when its input closes
wait "$relay_pid" || true

printed_pdf_reads_back() {
  road printsTheOrderIntoAPdfFile && [ -s "$pdf" ] && pdftotext -layout "$pdf" "$work/page.txt" &&
    for text in "Brevato V3 Registration Form" "Jo Smith" "Acme Widgets" "US\$1155.60" "4111 1111 1111 1111" \
                "Signature" "Found you on the web."; do
      grep -qF "$text" "$work/page.txt" || { echo "missing on the printed page: $text"; return 1; }
    done
}
check "order printed into a PDF file (path with spaces), read back with pdftotext" printed_pdf_reads_back

echo
echo "Passed: ${#passed[@]}, expected failures under Wine: ${#xfailed[@]}, failed: ${#failed[@]}"
for name in "${xfailed[@]}"; do echo "  XFAIL $name: ${expected_failures[$name]}"; done
for name in "${failed[@]}"; do echo "  FAIL $name"; done
[ ${#failed[@]} -eq 0 ]
