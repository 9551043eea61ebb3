#!/usr/bin/env bash
# The installer's behaviour on a customer's machine, under Wine: repair, upgrade,
# downgrade, refused folders, a running form, an old Windows. Sourced by
# scripts/test-windows.sh (after scripts/windows/wine-prefix.sh), which runs each row
# through its `check` against the real
# build:  installer_checks_prepare WORK; check NAME installer_... STAGE SETUP
# Or alone, in a Wine prefix of its own:
#   scripts/windows/installer-checks.sh --fake         against a fake stage made here (a
#                                                       tiny program holding the form's mutexes)
#   scripts/windows/installer-checks.sh STAGE SETUP    against a built stage and installer
# Each row starts from a machine without the form.

installer_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\example.brevato.Registration'
installer_product="Brevato V3 Registration Form"

# A helper for the rows, as a Windows program: run alone it holds the form's two mutexes
# until killed (the fake form); --running says by its exit code whether the form holds
# them; --lock FILE keeps FILE open without sharing its deletion.
installer_helper_source='
#include <windows.h>
#include <string.h>
static bool held(const wchar_t *name) {
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
  if (h) CloseHandle(h);
  return h != nullptr;
}
int wmain(int argc, wchar_t **argv) {
  const wchar_t *local = L"BrevatoV3RegistrationForm", *global = L"Global\\BrevatoV3RegistrationForm";
  if (argc == 2 && wcscmp(argv[1], L"--running") == 0) return held(local) && held(global) ? 0 : 1;
  if (argc == 3 && wcscmp(argv[1], L"--lock") == 0) {
    if (CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr) == INVALID_HANDLE_VALUE)
      return 1;
  } else if (!CreateMutexW(nullptr, FALSE, local) || !CreateMutexW(nullptr, FALSE, global)) {
    return 1;
  }
  Sleep(INFINITE);
  return 0;
}'

# installer_checks_prepare WORK: builds the helper into WORK (needs WINEPREFIX).
installer_checks_prepare() {
  installer_work=$1
  mkdir -p "$installer_work"
  printf '%s\n' "$installer_helper_source" >"$installer_work/helper.cpp"
  x86_64-w64-mingw32-g++-posix -municode -static -O2 -s -o "$installer_work/installer-helper.exe" \
    "$installer_work/helper.cpp"
  installer_default_dir="$WINEPREFIX/drive_c/Program Files/$installer_product"
}

# installer_fake_stage DIR: a folder laid out like the real stage, the form being the helper.
installer_fake_stage() {
  local stage=$1 file
  mkdir -p "$stage/platforms" "$stage/styles" "$stage/tls"
  cp "$installer_work/installer-helper.exe" "$stage/brevato-registration.exe"
  for file in Regthlp.hlp THIRD-PARTY-NOTICES.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll \
              platforms/qwindows.dll styles/qwindowsvistastyle.dll tls/qschannelbackend.dll; do
    echo "fake $file" >"$stage/$file"
  done
}

# installer_make STAGE OUTFILE VERSION: an installer like the build's, quickly compressed.
installer_make() {
  "$(dirname "${BASH_SOURCE[0]}")/make-installer.sh" "$1" "$2" "$3" -X"SetCompressor /FINAL zlib" >/dev/null
}

# installer_run LINE: runs one Windows command line exactly as typed (quotes, /D= last)
# through a batch file, waits for every program it started, and returns its exit code.
installer_run() {
  # Outside drive C, which the rows watch for anything written.
  printf '@echo off\r\n%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$1" >"$installer_work/installer-row.bat"
  local code=0
  wine cmd /c "$(windows_path "$installer_work/installer-row.bat")" >/dev/null 2>&1 || code=$?
  # What an uninstaller leaves running to remove its own file; not while a program of the
  # row runs on purpose, which wineserver would wait for too.
  [ -n "$installer_background_pid" ] || wineserver -w
  return "$code"
}

# installer_setup SETUP [ARGUMENTS]: the exit code of a silent setup.
installer_setup() {
  local setup=$1
  shift
  installer_run "$(windows_path "$setup") /S $*"
}

# The registered silent uninstall, as a management tool runs it.
installer_uninstall() {
  local line
  line=$(wine reg query "$installer_key" /v QuietUninstallString 2>/dev/null | sed -n 's/.*REG_SZ *//p' | tr -d '\r')
  [ -n "$line" ] || { echo "no QuietUninstallString"; return 99; }
  installer_run "$line"
}

installer_registered() { wine reg query "$installer_key" >/dev/null 2>&1; }
installer_value() { wine reg query "$installer_key" /v "$1" 2>/dev/null | sed -n "s/.*REG_[A-Z]* *//p" | tr -d '\r'; }

# Our entries in Add/Remove Programs, whatever their key.
installer_entries() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    grep -c "DisplayName *REG_SZ *$installer_product" || true
}

# installer_files DIR: every file below DIR with its checksum, to compare states.
installer_files() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r md5sum); }

# installer_exit_code COMMAND...: prints the exit code of COMMAND.
installer_exit_code() {
  local code=0
  "$@" >&2 || code=$?
  echo "$code"
}

# installer_expect WHAT CODE EXPECTED: says what went wrong when CODE is not EXPECTED.
installer_expect() {
  [ "$2" = "$3" ] || { echo "$1: exit code $2, expected $3"; return 1; }
}

# Removes whatever an earlier row left, so that each row starts from a clean machine.
installer_reset() {
  installer_stop_background
  wine reg delete "$installer_key" /f >/dev/null 2>&1 || true
  rm -rf "$installer_default_dir" "$WINEPREFIX/drive_c/Brevato Test" \
    "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$installer_product.lnk"
  wineserver -w
}

installer_background_pid=""
# Stops the program a row started beside the installer (the form, or a file's holder).
installer_stop_background() {
  [ -n "$installer_background_pid" ] || return 0
  kill "$installer_background_pid" 2>/dev/null || true
  wait "$installer_background_pid" 2>/dev/null || true
  installer_background_pid=""
}

# installer_installed_as STAGE DIR: DIR holds exactly the files of STAGE, and the uninstaller.
installer_installed_as() {
  diff <(installer_files "$1") <(installer_files "$2" | grep -v ' \./uninstall\.exe$') &&
    [ -f "$2/uninstall.exe" ]
}

# Installs, then runs the same setup again (repair).
installer_reinstall_same_version() {
  local stage=$1 setup=$2 code before
  installer_reset
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "first install" "$code" 0 || return 1
  installer_installed_as "$stage" "$installer_default_dir" || { echo "not the stage's files"; return 1; }
  before=$(installer_files "$installer_default_dir")
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "reinstall" "$code" 0 || return 1
  [ "$before" = "$(installer_files "$installer_default_dir")" ] || { echo "the files changed"; return 1; }
  installer_registered || { echo "no Add/Remove entry after the reinstall"; return 1; }
  # Add/Remove Programs shows the size in KiB: that of the installed files.
  local estimated actual
  estimated=$(($(installer_value EstimatedSize)))
  actual=$(find "$installer_default_dir" -type f -printf '%s\n' | awk '{ bytes += $1 } END { print int(bytes / 1024) }')
  if [ $((estimated - actual)) -gt $((actual / 50 + 4)) ] || [ $((actual - estimated)) -gt $((actual / 50 + 4)) ]; then
    echo "EstimatedSize $estimated KiB, the files have $actual KiB"
    return 1
  fi
}

# An older build with one more file, installed into a folder of its own; the build
# under test must remove it with its own uninstaller and install into that folder.
installer_upgrade_from_older() {
  local stage=$1 setup=$2 code
  installer_reset
  local older="$installer_work/older-stage"
  rm -rf "$older"
  cp -r "$stage" "$older"
  echo "dropped by the newer version" >"$older/dropped-later.dll"
  installer_make "$older" "$installer_work/older-setup.exe" 0.1
  local dir="$WINEPREFIX/drive_c/Brevato Test/Older"
  code=$(installer_exit_code installer_setup "$installer_work/older-setup.exe" '/D=C:\Brevato Test\Older')
  installer_expect "older install" "$code" 0 || return 1
  [ -f "$dir/dropped-later.dll" ] || { echo "the older build did not install its extra file"; return 1; }

  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "upgrade" "$code" 0 || return 1
  [ ! -e "$dir/dropped-later.dll" ] || { echo "the file the newer version dropped is still there"; return 1; }
  installer_installed_as "$stage" "$dir" ||
    { echo "the upgrade did not go into the earlier folder with the build's files"; return 1; }
  [ ! -e "$installer_default_dir" ] || { echo "a second copy went into Program Files"; return 1; }
  local entries version
  entries=$(installer_entries)
  version=$(installer_value DisplayVersion)
  [ "$entries" = 1 ] || { echo "$entries Add/Remove entries"; return 1; }
  if [ -z "$version" ] || [ "$version" = 0.1 ]; then echo "DisplayVersion is \"$version\""; return 1; fi
  [ "$(installer_value InstallLocation)" = 'C:\Brevato Test\Older' ] ||
    { echo "InstallLocation is $(installer_value InstallLocation)"; return 1; }
}

# A newer version installed: the build under test refuses to replace it under /S.
installer_downgrade_refused() {
  local stage=$1 setup=$2 code before
  installer_reset
  installer_make "$stage" "$installer_work/newer-setup.exe" 999.0
  code=$(installer_exit_code installer_setup "$installer_work/newer-setup.exe")
  installer_expect "newer install" "$code" 0 || return 1
  before=$(installer_files "$installer_default_dir")
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "downgrade" "$code" 5 || return 1
  [ "$before" = "$(installer_files "$installer_default_dir")" ] || { echo "the newer version's files changed"; return 1; }
  [ "$(installer_value DisplayVersion)" = 999.0 ] || { echo "DisplayVersion is $(installer_value DisplayVersion)"; return 1; }
}

# installer_folder_refused STAGE SETUP FOLDER [FILE]: /D=FOLDER (with FILE in it first,
# given as a Unix path) is refused and nothing is written.
installer_folder_refused() {
  local setup=$2 folder=$3 user_file=${4:-} code before
  installer_reset
  if [ -n "$user_file" ]; then
    mkdir -p "$(dirname "$user_file")"
    echo "the customer's own" >"$user_file"
  fi
  before=$(find "$WINEPREFIX/drive_c" -maxdepth 2 | sort)
  code=$(installer_exit_code installer_setup "$setup" "/D=$folder")
  installer_expect "/D=$folder" "$code" 6 || return 1
  if [ -n "$user_file" ]; then
    [ "$(cat "$user_file")" = "the customer's own" ] || { echo "user file changed"; return 1; }
    [ "$(find "$(dirname "$user_file")" -type f | wc -l)" = 1 ] || { echo "files were written beside the user's"; return 1; }
  fi
  diff <(echo "$before") <(find "$WINEPREFIX/drive_c" -maxdepth 2 | sort) || { echo "something was written"; return 1; }
  local unix_folder
  unix_folder=$(wine winepath -u "$folder" 2>/dev/null | tr -d '\r')
  if [ -e "$unix_folder/uninstall.exe" ] || [ -e "$unix_folder/brevato-registration.exe" ]; then
    echo "files were written into $folder"
    return 1
  fi
  ! installer_registered || { echo "an Add/Remove entry was written"; return 1; }
}

# installer_start_form DIR: starts the installed form and waits until it holds its mutexes.
installer_start_form() {
  # Only what the installer put there: no Qt of the build on the path.
  env -u WINEPATH -u WINEQT_PLUGIN_PATH wine "$1\\brevato-registration.exe" >/dev/null 2>&1 &
  installer_background_pid=$!
  for _ in $(seq 120); do
    wine "$installer_work/installer-helper.exe" --running >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "the form never held its mutexes"
  return 1
}

# With the form running, neither setup nor uninstaller changes anything; after it has
# ended, the uninstaller removes everything.
installer_form_running() {
  local setup=$2 code before
  installer_reset
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "install" "$code" 0 || return 1
  before=$(installer_files "$installer_default_dir")
  installer_start_form 'C:\Program Files\Brevato V3 Registration Form' || return 1
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "setup while the form runs" "$code" 4 || { installer_stop_background; return 1; }
  code=$(installer_exit_code installer_uninstall)
  installer_expect "uninstall while the form runs" "$code" 4 || { installer_stop_background; return 1; }
  [ "$before" = "$(installer_files "$installer_default_dir")" ] || { echo "files changed"; installer_stop_background; return 1; }
  installer_registered || { echo "the Add/Remove entry is gone"; installer_stop_background; return 1; }
  installer_stop_background
  wineserver -w
  code=$(installer_exit_code installer_uninstall)
  installer_expect "uninstall after the form ended" "$code" 0 || return 1
  [ ! -e "$installer_default_dir" ] || { echo "left after uninstall:"; ls -R "$installer_default_dir"; return 1; }
  ! installer_registered || { echo "the Add/Remove entry stayed"; return 1; }
}

# A file the uninstaller cannot remove (held open by another program): the entry and the
# uninstaller stay, with a non-zero exit code.
installer_locked_file_keeps_entry() {
  local setup=$2 code
  installer_reset
  code=$(installer_exit_code installer_setup "$setup")
  installer_expect "install" "$code" 0 || return 1
  wine "$installer_work/installer-helper.exe" --lock 'C:\Program Files\Brevato V3 Registration Form\Regthlp.hlp' \
    >/dev/null 2>&1 &
  installer_background_pid=$!
  sleep 2
  code=$(installer_exit_code installer_uninstall)
  installer_stop_background
  installer_expect "uninstall with a file held open" "$code" 8 || return 1
  installer_registered || { echo "the Add/Remove entry is gone"; return 1; }
  [ -f "$installer_default_dir/uninstall.exe" ] || { echo "the uninstaller is gone"; return 1; }
  code=$(installer_exit_code installer_uninstall)
  installer_expect "second uninstall" "$code" 0 || return 1
  if [ -e "$installer_default_dir" ] || installer_registered; then echo "the second uninstall left something"; return 1; fi
}

# Windows 7 (as Wine reports it): refused, nothing written.
installer_old_windows_refused() {
  local setup=$2 code before
  installer_reset
  before=$(find "$WINEPREFIX/drive_c" -maxdepth 3 | sort)
  winecfg -v win7 >/dev/null 2>&1
  code=$(installer_exit_code installer_setup "$setup")
  winecfg -v win10 >/dev/null 2>&1
  installer_expect "setup on Windows 7" "$code" 3 || return 1
  diff <(echo "$before") <(find "$WINEPREFIX/drive_c" -maxdepth 3 | sort) || { echo "something was written"; return 1; }
  ! installer_registered || { echo "an Add/Remove entry was written"; return 1; }
}

# installer_rows STAGE SETUP: every row, through the caller's `check`.
installer_rows() {
  local stage=$1 setup=$2
  check "installer: reinstall of the same version repairs" installer_reinstall_same_version "$stage" "$setup"
  check "installer: upgrade from an older build removes its extra file, into its folder" \
    installer_upgrade_from_older "$stage" "$setup"
  check "installer: downgrade under /S refused, newer version untouched" installer_downgrade_refused "$stage" "$setup"
  check "installer: folder holding user.txt refused, user.txt untouched" installer_folder_refused "$stage" "$setup" \
    'C:\Brevato Test\Kunde' "$WINEPREFIX/drive_c/Brevato Test/Kunde/user.txt"
  local folder
  for folder in 'C:\' 'C:\windows' 'C:\windows\system32\Brevato' 'C:\Program Files' 'C:\Program Files (x86)'; do
    check "installer: /D=$folder refused" installer_folder_refused "$stage" "$setup" "$folder"
  done
  check "installer: setup and uninstaller refuse while the form runs" installer_form_running "$stage" "$setup"
  check "installer: a file held open keeps the Add/Remove entry" installer_locked_file_keeps_entry "$stage" "$setup"
  check "installer: Windows 7 refused, nothing written" installer_old_windows_refused "$stage" "$setup"
  installer_reset
}

# --- Alone: a Wine prefix of its own. ------------------------------------------------
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  here=$(cd "$(dirname "$0")" && pwd)
  if [ "${1:-}" != --fake ] && [ $# -ne 2 ]; then
    echo "usage: $0 --fake | STAGE SETUP" >&2
    exit 2
  fi
  # shellcheck source=wine-prefix.sh
  source "$here/wine-prefix.sh"
  work=$(mktemp -d)
  trap 'installer_stop_background; wine_prefix_remove; rm -rf "$work"' EXIT
  wine_prefix_create
  installer_checks_prepare "$work"
  if [ "$1" = --fake ]; then
    stage="$work/stage"
    installer_fake_stage "$stage"
    setup="$work/setup.exe"
    installer_make "$stage" "$setup" 3.0
  else
    stage=$(cd "$1" && pwd)
    setup=$(realpath "$2")
  fi
  failed=()
  # INSTALLER_CHECKS_ONLY=TEXT runs only the rows whose name holds TEXT.
  check() {
    local name=$1
    shift
    [[ $name == *"${INSTALLER_CHECKS_ONLY:-}"* ]] || return 0
    echo "=== $name"
    if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failed+=("$name"); fi
  }
  installer_rows "$stage" "$setup"
  echo
  for name in "${failed[@]}"; do echo "  FAIL $name"; done
  [ ${#failed[@]} -eq 0 ] && echo "All installer checks passed."
fi
