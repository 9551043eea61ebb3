#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing needs, and
# only those that are missing, so a second run costs nothing.
#   install-deps.sh run    what the order form needs to build and start
#   install-deps.sh test   that, plus the servers and tools the tests use
#   install-deps.sh windows   that, plus what building for Windows and testing under Wine need
set -euo pipefail

run_packages=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev           # Widgets, PrintSupport, Network, Test, platform and print plugins
  libgmime-3.0-dev       # MIME parsing in the seller's decoder
  libsqlite3-dev         # the decoder's ledger of orders already reported
  libvmime-dev libgnutls28-dev  # the decoder's IMAP client (vmime) and its certificate check (GnuTLS)
  fonts-liberation       # "Arial" resolves to the metric-compatible Liberation Sans
  xvfb xauth             # a display where there is none
  dpkg-dev               # dpkg-shlibdeps: the Debian package's dependencies
)
test_packages=(
  "${run_packages[@]}"
  googletest libgtest-dev
  poppler-utils          # pdftotext / pdftoppm read printed pages back
  cups cups-client cups-bsd printer-driver-cups-pdf
  cups-filters           # the generic PDF driver of the print tests' CUPS queue
  postfix                # a real mail relay on loopback
  dovecot-imapd          # a real IMAP server on loopback for the decoder's mailbox tests
  isync                  # mbsync: the copy-then-decode baseline of the IMAP benchmark
  swaks msmtp            # the reference senders of the SMTP benchmark
  openssl                # certificates for the STARTTLS tests
  clang libclang-rt-14-dev  # sanitizers and libFuzzer
  clang-format           # the one code format
  fakeroot lintian       # the Debian package: building, checking
  desktop-file-utils appstream  # validating the desktop entry and the AppStream metadata
  openbox                # a window manager that frames windows: the print preview's outer size
  xdg-utils              # xdg-open: the desktop's opener the "own e-mail program" test goes through
  locales                # de_DE.UTF-8, ar_EG.UTF-8, fa_IR: amounts and dates under other decimal separators
  g++-mingw-w64-x86-64-posix wine wine64  # the plain C++ libraries cross-tested for Windows
  # Signing the Windows program files, tested on tiny ones: the signing tool, the installer
  # maker and the unpackers the check uses, and a software token for the PKCS#11 road.
  osslsigncode nsis zip unzip p7zip-full softhsm2 libengine-pkcs11-openssl
)
windows_packages=(
  "${test_packages[@]}"
  dpkg-dev               # apt-get source: Qt's own source, built for Windows
  nsis zip               # the installer and the portable zip
  xdotool x11-utils imagemagick  # the Windows form's window under Wine: found, keyed, photographed
  fonts-wine             # the faces of Windows the form names (the bitmap "MS Sans Serif"), as Windows has them
  liblnk-utils           # lnkinfo: what the installer's Start-menu shortcut holds
)

case "${1:-run}" in
  run)  wanted=("${run_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  windows) wanted=("${windows_packages[@]}") ;;
  *) echo "usage: $0 run|test|windows" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# The tests' locales, generated once if the machine lacks them: a decimal comma (German),
# and the Arabic decimal separator of Egypt and Iran. The names are as locale.gen has them.
test_locales=("de_DE.UTF-8 UTF-8" "ar_EG.UTF-8 UTF-8" "fa_IR UTF-8")
generate_test_locales() {
  [ "${1:-run}" = test ] || return 0
  local wanted_line name generate=0
  for wanted_line in "${test_locales[@]}"; do
    name=${wanted_line%% *}
    # locale -a writes "de_DE.utf8" for "de_DE.UTF-8", and "fa_IR" as it is.
    locale -a 2>/dev/null | grep -qix "$(echo "$name" | sed 's/\.UTF-8$/.utf-\\?8/')" && continue
    echo "Generating the locale $name"
    generate=1
    if ! grep -qx "$wanted_line" /etc/locale.gen 2>/dev/null; then
      if grep -qx "# *$wanted_line" /etc/locale.gen 2>/dev/null; then
        "${sudo_cmd[@]}" sed -i "s/^# *\($wanted_line\)\$/\1/" /etc/locale.gen
      else
        echo "$wanted_line" | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
      fi
    fi
  done
  if [ "$generate" = 1 ]; then "${sudo_cmd[@]}" locale-gen; fi
}

if [ ${#missing[@]} -eq 0 ]; then
  generate_test_locales "${1:-run}"
  exit 0
fi

echo "Installing: ${missing[*]}"
# Postfix asks how it should run; the tests configure their own instance.
echo "postfix postfix/main_mailer_type select Local only" | "${sudo_cmd[@]}" debconf-set-selections
echo "postfix postfix/mailname string localhost" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_test_locales "${1:-run}"
