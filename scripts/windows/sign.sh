#!/usr/bin/env bash
# Signs Windows program files (.exe, .dll: PE files) in place with an Authenticode
# signature, from the seller's signing settings in the environment:
#   BREVATO_SIGN_PKCS12           a .p12/.pfx holding the code-signing key and its chain, or
#   BREVATO_SIGN_PKCS11_MODULE    the token's PKCS#11 module (from the token's vendor),
#   BREVATO_SIGN_PKCS11_KEY       the key on it, as a pkcs11: URI, and
#   BREVATO_SIGN_CERT             the certificate chain (PEM), leaf first;
#   BREVATO_SIGN_PASSWORD_FILE    the .p12's password or the token's PIN, on its first line;
#                                 a file only its owner can read (never on a command line or
#                                 in the environment, where other users' ps can see it)
#   BREVATO_SIGN_TIMESTAMP_URL    an RFC 3161 time-stamp server (recommended: the signature
#                                 then stays valid after the certificate expires)
#   BREVATO_SIGN_CA_FILE          the CA bundle the signatures and time-stamps are verified
#                                 against (default: the system's)
#   BREVATO_SIGN_TIMEOUT          seconds one signature may take (default 120), so that a
#                                 time-stamp server that never answers cannot hang the build
#   BREVATO_HOMEPAGE              the seller's web site, shown with the signature
#
#   sign.sh FILE...    signs every FILE, or none: each is signed into a copy, and the copies
#                      replace the originals only when all of them were signed and verified
#   sign.sh --check    checks the settings only (the build asks before it starts)
#
# On bad settings it writes one line naming the setting and exits 1; files stay as they were.
set -euo pipefail

description="Brevato V3 Registration Form"
timeout_seconds=${BREVATO_SIGN_TIMEOUT:-120}

fail() {
  echo "ERROR: $*" >&2
  exit 1
}

work=$(mktemp -d)
placed=()
cleanup() {
  rm -rf "$work"
  local f
  for f in "${placed[@]}"; do rm -f "$f"; done
}
trap cleanup EXIT

check_password_file() {
  local file=${BREVATO_SIGN_PASSWORD_FILE:-}
  [ -n "$file" ] || fail "BREVATO_SIGN_PASSWORD_FILE is not set: the password or PIN is read from that file only"
  [ -f "$file" ] && [ -r "$file" ] || fail "BREVATO_SIGN_PASSWORD_FILE: cannot read \"$file\""
  local mode
  mode=$(stat -L -c %a "$file")
  if (((8#$mode & 8#044) != 0)); then
    fail "BREVATO_SIGN_PASSWORD_FILE: \"$file\" can be read by other users (mode $mode); chmod 600 it"
  fi
}

# Every certificate of a PEM bundle is still valid, and the first (the signer's) is made for
# code signing: a signature by an expired or wrong certificate is refused before it is made.
check_certificates() {
  local setting=$1 bundle=$2
  local parts=$work/certificate
  awk -v out="$parts" '/-----BEGIN CERTIFICATE-----/ { n++ } n { print > (out "-" n ".pem") }' "$bundle"
  [ -f "$parts-1.pem" ] || fail "$setting: no certificate found in \"$bundle\""
  local cert subject
  for cert in "$parts"-*.pem; do
    subject=$(openssl x509 -noout -subject -nameopt oneline -in "$cert" 2>/dev/null) ||
      fail "$setting: \"$bundle\" holds a certificate OpenSSL cannot read"
    if ! openssl x509 -noout -checkend 0 -in "$cert" >/dev/null; then
      fail "$setting: the certificate \"${subject#subject=}\" expired on $(openssl x509 -noout -enddate -in "$cert" | cut -d= -f2)"
    fi
  done
  if ! openssl x509 -noout -ext extendedKeyUsage -in "$parts-1.pem" 2>/dev/null | grep -q "Code Signing"; then
    fail "$setting: the certificate \"$(openssl x509 -noout -subject -nameopt oneline -in "$parts-1.pem" | sed 's/^subject=//')\" is not made for code signing"
  fi
  rm -f "$parts"-*.pem
}

# The certificates of the .p12, leaf first; OpenSSL 3 needs its legacy provider for files
# written by older tools (RC2), so that is tried second.
pkcs12_certificates() {
  local out=$1 legacy
  for legacy in "" -legacy; do
    if { openssl pkcs12 $legacy -in "$BREVATO_SIGN_PKCS12" -passin "file:$BREVATO_SIGN_PASSWORD_FILE" \
      -nokeys -clcerts && openssl pkcs12 $legacy -in "$BREVATO_SIGN_PKCS12" \
      -passin "file:$BREVATO_SIGN_PASSWORD_FILE" -nokeys -cacerts; } >"$out" 2>/dev/null; then
      return 0
    fi
  done
  return 1
}

key_options=()
check_settings() {
  if [ -n "${BREVATO_SIGN_PKCS12:-}" ] && [ -n "${BREVATO_SIGN_PKCS11_MODULE:-}" ]; then
    fail "BREVATO_SIGN_PKCS12 and BREVATO_SIGN_PKCS11_MODULE are both set: sign with one key only"
  fi
  if [ -n "${BREVATO_SIGN_PKCS12:-}" ]; then
    [ -f "$BREVATO_SIGN_PKCS12" ] && [ -r "$BREVATO_SIGN_PKCS12" ] ||
      fail "BREVATO_SIGN_PKCS12: cannot read \"$BREVATO_SIGN_PKCS12\""
    check_password_file
    pkcs12_certificates "$work/pkcs12-certificates.pem" ||
      fail "BREVATO_SIGN_PASSWORD_FILE: the password does not open \"$BREVATO_SIGN_PKCS12\" (BREVATO_SIGN_PKCS12)"
    check_certificates BREVATO_SIGN_PKCS12 "$work/pkcs12-certificates.pem"
    key_options=(-pkcs12 "$BREVATO_SIGN_PKCS12")
  elif [ -n "${BREVATO_SIGN_PKCS11_MODULE:-}" ]; then
    [ -f "$BREVATO_SIGN_PKCS11_MODULE" ] ||
      fail "BREVATO_SIGN_PKCS11_MODULE: no module \"$BREVATO_SIGN_PKCS11_MODULE\" (is the token vendor's software installed?)"
    [[ "${BREVATO_SIGN_PKCS11_KEY:-}" == pkcs11:* ]] ||
      fail "BREVATO_SIGN_PKCS11_KEY: \"${BREVATO_SIGN_PKCS11_KEY:-}\" is not a pkcs11: URI (for example pkcs11:token=NAME;object=KEY;type=private)"
    [ -n "${BREVATO_SIGN_CERT:-}" ] && [ -r "${BREVATO_SIGN_CERT}" ] ||
      fail "BREVATO_SIGN_CERT: cannot read the certificate chain \"${BREVATO_SIGN_CERT:-}\""
    check_password_file
    openssl engine pkcs11 >/dev/null 2>&1 ||
      fail "BREVATO_SIGN_PKCS11_MODULE: OpenSSL's pkcs11 engine is missing (Debian package libengine-pkcs11-openssl)"
    check_certificates BREVATO_SIGN_CERT "$BREVATO_SIGN_CERT"
    key_options=(-pkcs11module "$BREVATO_SIGN_PKCS11_MODULE" -key "$BREVATO_SIGN_PKCS11_KEY" -certs "$BREVATO_SIGN_CERT")
  else
    fail "no signing key: set BREVATO_SIGN_PKCS12, or BREVATO_SIGN_PKCS11_MODULE with BREVATO_SIGN_PKCS11_KEY and BREVATO_SIGN_CERT"
  fi
  if [ -n "${BREVATO_SIGN_TIMESTAMP_URL:-}" ] && [[ ! "$BREVATO_SIGN_TIMESTAMP_URL" =~ ^https?:// ]]; then
    fail "BREVATO_SIGN_TIMESTAMP_URL: \"$BREVATO_SIGN_TIMESTAMP_URL\" is not an http:// or https:// address"
  fi
  if [ -n "${BREVATO_SIGN_CA_FILE:-}" ] && [ ! -r "$BREVATO_SIGN_CA_FILE" ]; then
    fail "BREVATO_SIGN_CA_FILE: cannot read \"$BREVATO_SIGN_CA_FILE\""
  fi
  [[ "$timeout_seconds" =~ ^[1-9][0-9]*$ ]] || fail "BREVATO_SIGN_TIMEOUT: \"$timeout_seconds\" is not a number of seconds"
}

# osslsigncode's own words, turned into the one setting to look at.
explain_signing_failure() {
  local file=$1 status=$2 log=$3
  if [ "$status" = 124 ]; then
    if [ -n "${BREVATO_SIGN_TIMESTAMP_URL:-}" ]; then
      fail "BREVATO_SIGN_TIMESTAMP_URL: the time-stamp server $BREVATO_SIGN_TIMESTAMP_URL did not answer within $timeout_seconds s (signing \"$file\")"
    fi
    fail "BREVATO_SIGN_TIMEOUT: signing \"$file\" took longer than $timeout_seconds s"
  fi
  if grep -q -i -e "timestamping failed" -e "HTTP failure" -e "Time-Stamp" "$log"; then
    fail "BREVATO_SIGN_TIMESTAMP_URL: the time-stamp server $BREVATO_SIGN_TIMESTAMP_URL did not answer with a time-stamp (signing \"$file\")"
  fi
  if grep -q -e "PIN incorrect" -e "Login failed" -e "PIN_LEN_RANGE" -e "PIN_LOCKED" "$log"; then
    fail "BREVATO_SIGN_PASSWORD_FILE: the token refused the PIN (or is locked)"
  fi
  if grep -q -e "No matching initialized token" -e "No tokens found" "$log"; then
    fail "BREVATO_SIGN_PKCS11_KEY: no token matches \"$BREVATO_SIGN_PKCS11_KEY\" (is the token plugged in?)"
  fi
  if grep -q -e "Unable to load module" -e "Failed to set pkcs11 engine MODULE_PATH" "$log"; then
    fail "BREVATO_SIGN_PKCS11_MODULE: \"$BREVATO_SIGN_PKCS11_MODULE\" cannot be loaded as a PKCS#11 module"
  fi
  if grep -q -e "private key was not found" -e "object not found" "$log"; then
    fail "BREVATO_SIGN_PKCS11_KEY: the token holds no key \"$BREVATO_SIGN_PKCS11_KEY\""
  fi
  if grep -q -e "Wrong password" "$log"; then
    fail "BREVATO_SIGN_PASSWORD_FILE: the password does not open the key"
  fi
  fail "signing \"$file\" failed: $(grep -v '^\s*$' "$log" | grep -v '^Failed$' | head -n 1)"
}

explain_verify_failure() {
  local file=$1 log=$2
  # The check fetches the certificate's revocation list from its CA, as Windows does.
  local crl
  crl=$(sed -n 's/^CRL distribution point: //p' "$log" | head -n 1)
  if [ -n "$crl" ] && grep -q -e "CRLfile" "$log"; then
    fail "the revocation list of the signing certificate ($crl) could not be fetched, so the signature of \"$file\" cannot be checked: the build needs to reach it"
  fi
  if [ -n "${BREVATO_SIGN_CA_FILE:-}" ]; then
    fail "BREVATO_SIGN_CA_FILE: the signature of \"$file\" does not verify against \"$BREVATO_SIGN_CA_FILE\": $(grep -m 1 -i -e fail -e error "$log" || true)"
  fi
  fail "the signature of \"$file\" does not verify against the system's CAs (BREVATO_SIGN_CA_FILE names others): $(grep -m 1 -i -e fail -e error "$log" || true)"
}

check_settings
if [ "${1:-}" = --check ]; then
  exit 0
fi
[ $# -gt 0 ] || fail "usage: sign.sh FILE... (or --check)"

sign_options=(-h sha256 -n "$description")
[ -n "${BREVATO_HOMEPAGE:-}" ] && sign_options+=(-i "$BREVATO_HOMEPAGE")
[ -n "${BREVATO_SIGN_TIMESTAMP_URL:-}" ] && sign_options+=(-ts "$BREVATO_SIGN_TIMESTAMP_URL")
verify_options=()
[ -n "${BREVATO_SIGN_CA_FILE:-}" ] && verify_options+=(-CAfile "$BREVATO_SIGN_CA_FILE" -TSA-CAfile "$BREVATO_SIGN_CA_FILE")

# Everything signed and verified aside first, so that a failure leaves every file as it was.
index=0
for file in "$@"; do
  [ -f "$file" ] && [ -w "$file" ] || fail "cannot write \"$file\""
  [ "$(head -c 2 "$file")" = MZ ] || fail "\"$file\" is not a Windows program file (no MZ header)"
  index=$((index + 1))
  signed=$work/$index.signed
  log=$work/$index.log
  status=0
  timeout "$timeout_seconds" osslsigncode sign "${key_options[@]}" -readpass "$BREVATO_SIGN_PASSWORD_FILE" \
    "${sign_options[@]}" -in "$file" -out "$signed" </dev/null >"$log" 2>&1 || status=$?
  [ "$status" = 0 ] && [ -s "$signed" ] || explain_signing_failure "$file" "$status" "$log"
  if ! osslsigncode verify "${verify_options[@]}" -in "$signed" </dev/null >"$log" 2>&1; then
    explain_verify_failure "$file" "$log"
  fi
  # osslsigncode accepts a signature whose time-stamp is missing; a release asked to carry
  # one must not ship without it.
  if [ -n "${BREVATO_SIGN_TIMESTAMP_URL:-}" ] && ! grep -q "Timestamp time:" "$log"; then
    fail "BREVATO_SIGN_TIMESTAMP_URL: the signature of \"$file\" carries no time-stamp from $BREVATO_SIGN_TIMESTAMP_URL"
  fi
done

# Copies beside the originals first (a full disk fails here, harmlessly), then renames.
index=0
copies=()
for file in "$@"; do
  index=$((index + 1))
  copy=$(mktemp "$file.XXXXXX")
  placed+=("$copy")
  cp "$work/$index.signed" "$copy"
  chmod --reference="$file" "$copy"
  copies+=("$copy")
done
index=0
for file in "$@"; do
  mv -f "${copies[$index]}" "$file"
  index=$((index + 1))
done
placed=()
echo "Signed and verified: $*"
