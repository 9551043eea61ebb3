#!/usr/bin/env bash
# Tests the Windows build under Wine (a 64-bit prefix in a temporary folder, Xvfb for
# the display), after bringing the build up to date with scripts/build-windows.sh (its
# options kept from the last run):
#   1. the cross-built tests that need no Linux server, by CTest through Wine;
#   2. the installed copy, once for a user named "Jürgen Müller" and once for one named
#      "Иван Петров" (outside code page 1252), each in a prefix of their own: a silent
#      install into a path with spaces and the user's letters; the form started through
#      its Start-menu entry, F1 opening the help; an order sent from the installed folder
#      with nothing of the build (its DLLs and plugins only) through Postfix relays on
#      loopback with STARTTLS (schannel): trusting the test CA as a built-in CA, with a
#      relay that presents only its own certificate and with one that presents the CA
#      after it, and trusting it from the Windows certificate store; refused without it;
#      the order printed into a PDF file read back with pdftotext; for the first user, the
#      form and the widget tests at 144 dpi; the uninstaller removing every file; then
#      the installer's behaviour on a customer's machine (scripts/windows/installer-checks.sh);
#   3. the Linux decoder reading every delivered order back to the typed values.
# What Wine cannot do is listed in expected_failures below with its reason, reported as
# XFAIL, and fails the run only if it unexpectedly passes. Needs root (Postfix).
#   BREVATO_SCREENSHOT=docs/windows-under-wine.png scripts/test-windows.sh   also keeps screenshots
#     (that one at 96 dpi, and docs/windows-under-wine-150.png at 144 dpi)
#   BREVATO_SKIP_CROSS_TESTS=1 scripts/test-windows.sh   only the installed copy's checks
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

# Checks Wine cannot pass, each with the reason (name -> reason), and what its output must
# show for the failure to count as that one (name -> extended regular expression); any
# other failure of such a check fails the run. Names without the user they ran for.
declare -A expected_failures=(
  ["installed copy sends with STARTTLS through schannel, trusting the test CA as a built-in CA"]="Wine's PFXImportCertStore (crypt32, through GnuTLS) refuses a PKCS#12 file that holds certificates but no private key (Wine prints \"GnuTLS error: The requested data were not available.\"), and Qt's schannel back end hands the application's own CAs to Windows as exactly such a file; so under Wine they never reach the chain check, and the relay's issuer is not found (the form's message 1005). The same CA from the Windows certificate store passes, and so does a relay that presents the CA after its own certificate."
)
declare -A expected_failure_signs=(
  ["installed copy sends with STARTTLS through schannel, trusting the test CA as a built-in CA"]="1005 - The secure \(TLS\) connection to the mail server failed: .*[Ii]ssuer"
)
# Checks Wine cannot pass for one user only, by their full name.
cyrillic_start_menu_row="Иван Петров: installed form starts through its Start-menu entry; F1 opens the help"
expected_failures["$cyrillic_start_menu_row"]="Wine's shell link code (which NSIS's CreateShortcut calls) stores the shortcut's target path and its item list in the ANSI code page only (1252 here), so the Cyrillic folders become \"???? ??????\" in both, and Wine's start finds no such file. The shortcut's Unicode strings (working folder, icon) name the installed form rightly (lnkinfo shows both), and the next row starts the form from there; Windows keeps the Unicode names in the item list, which Wine does not write."
expected_failure_signs["$cyrillic_start_menu_row"]="ShellExecuteEx failed: File not found"

source scripts/windows/wine-prefix.sh
# Repair, upgrade, downgrade, refused folders, a running form, an old Windows; and what
# the installer registers (installer_key, installer_registered).
source scripts/windows/installer-checks.sh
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
  local name=$1 status=0
  local key=${name#*: } # the row, without the user it ran for
  [ -n "${expected_failures[$name]:-}" ] && key=$name
  shift
  echo "=== $name"
  # Shown as it runs, and kept for the expected failure's sign.
  "$@" > >(tee "$work/check.log") 2>&1 || status=$?
  wait $! 2>/dev/null || true
  if [ $status -eq 0 ]; then
    if [ -n "${expected_failures[$key]:-}" ]; then
      echo "XPASS $name: expected to fail under Wine (${expected_failures[$key]}), but passed"
      failed+=("$name (unexpected pass)")
    else
      passed+=("$name")
    fi
  elif [ -n "${expected_failures[$key]:-}" ] && grep -Eq "${expected_failure_signs[$key]}" "$work/check.log"; then
    echo "XFAIL $name: ${expected_failures[$key]}"
    xfailed+=("$name")
  else
    echo "FAIL $name"
    failed+=("$name")
  fi
}

# The Qt of the build tree, for the tests run from there (the installed form carries its
# own). Wine hands a Windows program WINEQT_* as QT_*, and no QT_* of its own.
qt_env=(WINEPATH="$WINEPATH;$(windows_path "$qt/bin")" WINEQT_PLUGIN_PATH="$(windows_path "$qt/plugins")")
# cross_ctest CTEST-OPTIONS...: the cross-built tests, each given 240 s.
cross_ctest() {
  (cd "$build" && env "${qt_env[@]}" ctest --no-tests=error --output-on-failure --timeout 240 "$@")
}

# --- 1. The cross-built tests, by CTest through Wine (windows platform on Xvfb). -------
# A Windows program takes its user locale from the wineserver, which takes it from the
# Unix locale it was started in: the comma-locale runs get a server of their own.
cross_tests() {
  cross_ctest -E '_de_DE$' &&
    # The last test's server may have ended on its own already.
    { wineserver -k 2>/dev/null || true; } && wineserver -w &&
    LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 cross_ctest -R '_de_DE$'
}
if skipping CROSS_TESTS "the cross-built tests under Wine"; then
  echo "=== cross-built tests under Wine: left out (BREVATO_SKIP_CROSS_TESTS)"
else
  check "cross-built tests under Wine" cross_tests
fi

# --- 2. The installed copy, for a user with umlauts and then for one with Cyrillic letters.
start_menu_entry_windows='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Brevato V3 Registration Form.lnk'

# The relays on Linux: one presents only its own certificate, one the test CA after it.
# read_relay NAME: reads the port, the CA file and the Maildir a relay printed.
start_relays() {
  coproc leaf_relay { build/tests/windows/relay-for-wine; }
  # shellcheck disable=SC2154 # set by coproc
  leaf_relay_pid=$leaf_relay_PID
  read -r leaf_port <&"${leaf_relay[0]}" && read -r leaf_ca <&"${leaf_relay[0]}" &&
    read -r leaf_maildir <&"${leaf_relay[0]}"
  coproc chain_relay { build/tests/windows/relay-for-wine --chain; }
  # shellcheck disable=SC2154 # set by coproc
  chain_relay_pid=$chain_relay_PID
  read -r chain_port <&"${chain_relay[0]}" && read -r chain_ca <&"${chain_relay[0]}" &&
    read -r chain_maildir <&"${chain_relay[0]}"
}
start_relays
mkdir -p "$work/Ordner mit Leerzeichen"
orders_sent=0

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

# Nothing of the build, no MinGW runtime on the path: only what the installer put there.
installed_env=(env -u WINEPATH -u WINEQT_PLUGIN_PATH)

silent_install() {
  # cmd passes the line as it stands: NSIS wants /D= last and unquoted.
  wine cmd /c "$(windows_path "$build/brevato-registration-setup.exe") /S /D=$install_dir" >/dev/null 2>&1
  wineserver -w
  diff <(cd "$build/stage" && find . -type f | sort) \
       <(cd "$unix_install_dir" && find . -type f ! -name uninstall.exe | sort) &&
    [ -f "$unix_install_dir/uninstall.exe" ] && [ -f "$start_menu_entry" ] &&
    installer_registered
}

# installed_form_starts WHAT [SCREENSHOT]: the form started as a customer starts it, with
# Windows' start on WHAT (its Start-menu entry, or the program itself); its main window
# shows, and F1 in the instruction window that opens over it at the first tick opens the
# help.
installed_form_starts() {
  "${installed_env[@]}" wine start "$1" >"$work/form.log" 2>&1
  shift
  local main
  main=$(window_named "Brevato V3 Registration Form") || { cat "$work/form.log"; return 1; }
  xwininfo -id "$main" | grep -E 'Width|Height|Map State'
  xwininfo -id "$main" | grep -q 'IsViewable' || return 1
  # Xvfb has no window manager, so the key goes to the window focused by hand.
  local instruction
  instruction=$(window_named "Instruction") || return 1
  import -window root "$work/screen.png"
  xdotool windowfocus --sync "$instruction" key --clearmodifiers F1
  window_named "Brevato V3 Registration Form Help" >/dev/null || { cat "$work/form.log"; return 1; }
  if [ -n "${1:-}" ]; then
    # The form with its instruction window over it, as it starts; Xvfb's black cut away.
    # (Grabbing the main window after closing the other leaves a black hole: no
    # compositor keeps what lay under it.)
    convert "$work/screen.png" -trim +repage "$top/$1"
  fi
  wineserver -k >/dev/null 2>&1 || true
}

# The road tests run from the installed folder, beside the installed form: the DLLs, the
# platform, TLS and style plugins they load are the installed ones (Qt finds plugins
# beside the program), so a file missing from the package fails here. Qt Test's own DLL
# goes beside them for the time of the test.
road_files=("$build/tests/windows/windows_road_tests.exe" "$qt/bin/Qt6Test.dll")
installed_road() {
  local port=$1 ca=$2
  shift 2
  cp "${road_files[@]}" "$unix_install_dir/" &&
    "${installed_env[@]}" WINEQT_FORCE_STDERR_LOGGING=1 BREVATO_WINE_RELAY_PORT="$port" \
      BREVATO_WINE_RELAY_CA="$(windows_path "$ca")" BREVATO_WINE_PDF="$(windows_path "$pdf")" \
      wine "$install_dir\\windows_road_tests.exe" "$@"
  local status=$?
  rm -f "$unix_install_dir/windows_road_tests.exe" "$unix_install_dir/Qt6Test.dll"
  return $status
}
send_order() { installed_road "$@" && orders_sent=$((orders_sent + 1)); }

printed_pdf_reads_back() {
  rm -f "$pdf"
  installed_road 0 /dev/null printsTheOrderIntoAPdfFile && [ -s "$pdf" ] && pdftotext -layout "$pdf" "$work/page.txt" &&
    for text in "Brevato V3 Registration Form" "Jo Smith" "Acme Widgets" "US\$1155.60" "4111 1111 1111 1111" \
                "Signature" "Found you on the web."; do
      grep -qF "$text" "$work/page.txt" || { echo "missing on the printed page: $text"; return 1; }
    done
}

# Where Wine cannot follow the shortcut itself: its working folder and icon, which Wine
# keeps in UTF-16, must name the installed form, which then starts from that path.
installed_form_starts_from_shortcut_strings() {
  local info folder icon
  info=$(lnkinfo "$start_menu_entry") || return 1
  folder=$(sed -n 's/^\tWorking directory\t*: //p' <<<"$info")
  icon=$(sed -n 's/^\tIcon location\t*: //p' <<<"$info")
  echo "working folder: $folder"
  echo "icon: $icon"
  [ "$folder" = "$install_dir" ] && [ "$icon" = "$install_dir\\brevato-registration.exe" ] &&
    installed_form_starts "$icon"
}

# At 144 dpi (150 %), as Windows sets it for a high-DPI desktop: the installed form starts
# and is photographed, and the cross-built widget tests pass.
at_144_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 &&
    { wineserver -k 2>/dev/null || true; } && wineserver -w &&
    installed_form_starts "$start_menu_entry_windows" "${BREVATO_SCREENSHOT:+${BREVATO_SCREENSHOT%.png}-150.png}" &&
    if skipping CROSS_TESTS "the cross-built tests at 144 dpi"; then true; else
      cross_ctest -E '_de_DE$'
    fi
  local status=$?
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  return $status
}

silent_uninstall() {
  wine "$install_dir\\uninstall.exe" /S >/dev/null 2>&1
  # The uninstaller runs on from a copy of itself; wait for it.
  for _ in $(seq 60); do [ -e "$unix_install_dir" ] || break; sleep 0.5; done
  wineserver -w
  [ ! -e "$unix_install_dir" ] && [ ! -e "$start_menu_entry" ] && ! installer_registered
}

# installed_copy_rows WHO PROGRAMS-FOLDER: the rows for one Windows user, in a prefix of
# their own (Wine names the profile folder after the Unix user).
installed_copy_rows() {
  local who=$1
  export USER=$who
  wine_prefix_remove
  wine_prefix_create
  install_dir="C:\\users\\$who\\$2\\Brevato V3"
  unix_install_dir="$WINEPREFIX/drive_c/users/$who/$2/Brevato V3"
  start_menu_entry="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Brevato V3 Registration Form.lnk"
  pdf="$work/Ordner mit Leerzeichen/Bestellung für $who.pdf"

  check "$who: silent install into a path with spaces and non-ASCII letters" silent_install
  check "$who: installed form starts through its Start-menu entry; F1 opens the help" \
    installed_form_starts "$start_menu_entry_windows" "${first_user:+${BREVATO_SCREENSHOT:-}}"
  if [ -n "${expected_failures["$who: installed form starts through its Start-menu entry; F1 opens the help"]:-}" ]; then
    check "$who: the Start-menu entry's Unicode strings name the installed form; started from there, F1 opens the help" \
      installed_form_starts_from_shortcut_strings
  fi
  check "$who: installed copy sends with STARTTLS through schannel, trusting the test CA as a built-in CA" \
    send_order "$leaf_port" "$leaf_ca" orderTravelsThroughTheRelayWithStartTls
  check "$who: installed copy sends with STARTTLS to a relay that presents the test CA after its certificate, trusting it as a built-in CA" \
    send_order "$chain_port" "$chain_ca" orderTravelsThroughTheRelayWithStartTls
  # Before the next check, which trusts the CA from the store only while it runs.
  check "$who: installed copy refuses a relay with an untrusted certificate, as on Linux" \
    installed_road "$leaf_port" "$leaf_ca" untrustedRelayIsRefused
  check "$who: installed copy sends with STARTTLS, trusting the test CA from the Windows store" \
    send_order "$leaf_port" "$leaf_ca" orderTravelsThroughTheRelayTrustedByTheWindowsStore
  check "$who: installed copy prints the order into a PDF file, read back with pdftotext" printed_pdf_reads_back
  if [ -n "$first_user" ]; then
    check "$who: at 144 dpi the installed form starts and the widget tests pass" at_144_dpi
  fi
  check "$who: uninstaller removes every file, the Start-menu entry and its key" silent_uninstall
  if [ -n "$first_user" ]; then
    installer_checks_prepare "$work/installer"
    installer_rows "$build/stage" "$build/brevato-registration-setup.exe"
  fi
}

first_user=1
installed_copy_rows "Jürgen Müller" "Programme mit Leerzeichen"
first_user=""
installed_copy_rows "Иван Петров" "Программы с пробелами"

order_decodes() {
  build/tools/brevato-order-decode --format json --reveal-card "$leaf_maildir" "$chain_maildir" >"$work/orders.json" &&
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
check "every delivered order decodes on Linux to the typed values (UTF-8)" order_decodes
# The relays stop, and remove their folders, when their input closes; only they are
# waited for (the display server runs on until the end).
leaf_input=${leaf_relay[1]}
chain_input=${chain_relay[1]}
exec {leaf_input}>&- {chain_input}>&-
wait "$leaf_relay_pid" "$chain_relay_pid" || true

echo
echo "Passed: ${#passed[@]}, expected failures under Wine: ${#xfailed[@]}, failed: ${#failed[@]}"
for name in "${xfailed[@]}"; do echo "  XFAIL $name: ${expected_failures[$name]:-${expected_failures[${name#*: }]}}"; done
for name in "${failed[@]}"; do echo "  FAIL $name"; done
[ ${#failed[@]} -eq 0 ]
