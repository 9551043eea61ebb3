#!/usr/bin/env bash
# The Debian package, for real: builds it with CPack, checks it with lintian, installs an
# older version and then this one over it, starts the installed form offscreen and has F1
# find the installed help file (and, with the file missing or unreadable, give its message),
# decodes a sample order with the installed decoder, removes the package and checks that
# nothing of either version is left.
#   package-test.sh BUILD-FOLDER        (root: it installs and removes the package)
set -euo pipefail

build=$(realpath "${1:?usage: package-test.sh BUILD-FOLDER}")
package=brevato-registration
program_dir=/usr/lib/brevato-registration
help_file=$program_dir/Regthlp.hlp
doc_dir=/usr/share/doc/$package
app_id=example.brevato.Registration

fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}
step() { echo "package test: $*"; }

[ "$(id -u)" -eq 0 ] || fail "needs root to install and remove the package"

work=$(mktemp -d)
chmod 755 "$work" # the unreadable-help run is not root and loads the probe from here
installed_by_us=0
cleanup() {
  if [ -e "$help_file.moved-away" ]; then mv "$help_file.moved-away" "$help_file"; fi
  # Whatever state a failed step left the package in, it goes.
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [ "$installed_by_us" = 1 ] && [ -n "$status" ] && [ "$status" != not-installed ]; then
    dpkg --purge "$package" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build "$build" --target brevato-registration brevato-order-decode packaging_files \
  brevato_help_probe make-sample-order >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }

# --- Build and check the package -------------------------------------------------------
step "building the package"
(cd "$build" && cpack -G DEB -B "$work/new" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
new_deb=$(ls "$work"/new/*.deb)
version=$(dpkg-deb -f "$new_deb" Version)
# The same package under a lower version ("~" sorts before the end of a version).
older="$version~older"
(cd "$build" && cpack -G DEB -B "$work/old" -D CPACK_PACKAGE_VERSION="$older" >"$work/cpack-old.log" 2>&1) \
  || { cat "$work/cpack-old.log"; fail "cpack of the older version"; }
old_deb=$(ls "$work"/old/*.deb)
[ "$(dpkg-deb -f "$old_deb" Version)" = "$older" ] || fail "the older package is not version $older"

step "lintian $(basename "$new_deb")"
lintian_status=0
lintian --fail-on error "$new_deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors"
depends=$(dpkg-deb -f "$new_deb" Depends)
for wanted in fonts-liberation libqt6widgets6 libc6; do
  [[ ", $depends," == *", $wanted "* || ", $depends," == *", $wanted,"* ]] || fail "Depends lacks $wanted: $depends"
done
for field in Section Description Maintainer; do
  [ -n "$(dpkg-deb -f "$new_deb" "$field")" ] || fail "the package has no $field"
done

# --- Install the older version, then this one over it -----------------------------------
if dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed; then
  step "removing $package left installed by an earlier run"
  dpkg -r "$package" >/dev/null
fi
installed_by_us=1
step "installing $older, then $version over it"
dpkg -i "$old_deb" >/dev/null
dpkg -L "$package" >"$work/old.list"
dpkg -i "$new_deb" >/dev/null
dpkg -L "$package" >"$work/new.list"
[ "$(dpkg-query -W -f='${Version}' "$package")" = "$version" ] || fail "$version is not the installed version"

# Every path either version put down, and which of them are folders.
sort -u "$work/old.list" "$work/new.list" | grep -v '^/\.$' >"$work/all.list"
: >"$work/folders.list"
: >"$work/files.list"
while read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then echo "$path" >>"$work/folders.list"; else echo "$path" >>"$work/files.list"; fi
done <"$work/all.list"

# --- The installed layout ----------------------------------------------------------------
step "checking the installed files"
[ -x "$program_dir/brevato-registration" ] || fail "no $program_dir/brevato-registration"
[ -f "$help_file" ] || fail "no help file beside the program"
link=$(readlink /usr/bin/brevato-registration) || fail "/usr/bin/brevato-registration is no link"
[[ "$link" != /* ]] || fail "/usr/bin/brevato-registration is an absolute link: $link"
[ "$(readlink -f /usr/bin/brevato-registration)" = "$program_dir/brevato-registration" ] \
  || fail "/usr/bin/brevato-registration does not lead to the program"
[ -x /usr/bin/brevato-order-decode ] || fail "no /usr/bin/brevato-order-decode"
for page in brevato-registration brevato-order-decode; do
  man_page=/usr/share/man/man1/$page.1.gz
  [ -f "$man_page" ] || fail "no man page $man_page"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" >"$work/appstream.log" 2>&1 \
  || { cat "$work/appstream.log"; fail "the AppStream metadata is not valid"; }
for size in 16 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [ -f "$icon" ] || fail "no icon $icon"
  # A PNG gives its width and height as the 32-bit numbers at bytes 16 and 20.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$width $height" = "$size $size" ] || fail "$icon is ${width}x$height"
done

# The seller's settings, as this build has them, and never the order key.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
options=$doc_dir/build-options
[ -f "$options" ] || fail "no $options"
security=$(cache_value BREVATO_RELAY_TLS)
for value in "$(cache_value BREVATO_ORDER_ADDRESS)" "$(cache_value BREVATO_RELAY_HOST)" \
  "port: $(cache_value BREVATO_RELAY_PORT)" "security: ${security:-starttls}"; do
  grep -qF -- "$value" "$options" || fail "$options does not give \"$value\""
done
! grep -qi key "$options" || fail "$options names the key"
! grep -qF -- "$(cache_value BREVATO_ORDER_KEY)" "$options" || fail "$options holds the order key"
[ -f "$doc_dir/copyright" ] || fail "no copyright file"

# --- The installed form, with its help file, without it, and with it unreadable --------
probe=$work/libbrevato_help_probe.so
cp "$build/tests/package/libbrevato_help_probe.so" "$probe"
chmod 755 "$probe"

# run_form OUTPUT [COMMAND PREFIX...]: starts the installed form through its link in
# bin/ with the probe inside, from a neutral folder; fails if the form does not end well.
run_form() {
  local output=$1
  shift
  local status=0
  (cd / && timeout --kill-after=10 150 "$@" env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" \
    /usr/bin/brevato-registration) >"$output" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$output"; fail "the installed form ended with status $status"; }
  grep -qx 'probe: main window shown' "$output" || { cat "$output"; fail "the main window did not show"; }
}

runtime=$(mktemp -d)
chmod 700 "$runtime"
help_title=$(sed -n 's:.*<title>\(.*\)</title>.*:\1:p' "$help_file")
step "starting the installed form; F1 opens the help"
XDG_RUNTIME_DIR=$runtime run_form "$work/form.log"
grep -qxF "probe: help window shown: $help_title" "$work/form.log" \
  || { cat "$work/form.log"; fail "F1 did not show the installed help file"; }
# The desktop matches the running form to its entry (and icon) by this name.
grep -qxF "probe: desktop entry: $app_id" "$work/form.log" \
  || { cat "$work/form.log"; fail "the form does not name its desktop entry $app_id"; }

missing_message="probe: message: Cannot open the help file $help_file."
step "the same without the help file"
mv "$help_file" "$help_file.moved-away"
XDG_RUNTIME_DIR=$runtime run_form "$work/form-missing.log"
mv "$help_file.moved-away" "$help_file"
grep -qxF "$missing_message" "$work/form-missing.log" \
  || { cat "$work/form-missing.log"; fail "a missing help file did not give its message"; }

# Root reads every file, so the unreadable case runs as an ordinary user.
step "the same with the help file unreadable"
user_home=$(mktemp -d)
chown nobody:nogroup "$user_home"
chmod 700 "$user_home"
chmod 000 "$help_file"
status=0
XDG_RUNTIME_DIR=$user_home HOME=$user_home XDG_CACHE_HOME=$user_home run_form "$work/form-unreadable.log" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups || status=$?
chmod 644 "$help_file"
rm -rf "$runtime" "$user_home"
[ "$status" -eq 0 ] || exit "$status"
grep -qxF "$missing_message" "$work/form-unreadable.log" \
  || { cat "$work/form-unreadable.log"; fail "an unreadable help file did not give its message"; }

# --- The installed decoder ---------------------------------------------------------------
step "decoding a sample order with the installed decoder"
"$build/tests/package/make-sample-order" "$work/order.eml"
env -u BREVATO_ORDER_KEY /usr/bin/brevato-order-decode "$work/order.eml" >"$work/decoded.txt" 2>"$work/decode.err" \
  || { cat "$work/decode.err"; fail "the installed decoder failed"; }
for value in "Pat Installer" "Package Test Pty Ltd" "pat@package-test.example"; do
  grep -qF "$value" "$work/decoded.txt" || { cat "$work/decoded.txt"; fail "the decoded order lacks $value"; }
done

# --- Remove: nothing of either version is left -----------------------------------------
step "removing the package"
dpkg -r "$package" >/dev/null
installed_by_us=0
status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "after removal the package is still $status"
left=()
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/files.list"
# A folder may stay while another package owns it or something else lies in it.
while read -r path; do
  [ -d "$path" ] || continue
  dpkg-query -S "$path" >/dev/null 2>&1 && continue
  [ -n "$(ls -A "$path")" ] && continue
  left+=("$path")
done <"$work/folders.list"
for own in "$program_dir" "$doc_dir"; do
  if [ -e "$own" ]; then left+=("$own"); fi
done
[ ${#left[@]} -eq 0 ] || fail "left behind after removal: $(printf '%s\n' "${left[@]}" | sort -u | tr '\n' ' ')"

step "passed ($(wc -l <"$work/files.list") files installed and removed)"
