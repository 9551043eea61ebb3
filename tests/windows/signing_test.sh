#!/usr/bin/env bash
# Signing of the Windows program files, without Qt for Windows: a throw-away code-signing
# CA made here, a tiny program and DLL built with MinGW-w64, an installer made from them by
# the project's installer script (its uninstaller signed through the same hook), and a zip.
# Signed through scripts/windows/sign.sh, checked by scripts/windows/verify-signatures.sh;
# then the faults those two must catch, and the bad signing settings, one table each.
#   signing_test.sh SOURCE-FOLDER
set -euo pipefail
source_dir=$(cd "$1" && pwd)
source "$source_dir/tests/scripts/outcome.sh"
sign=$source_dir/scripts/windows/sign.sh
verify=$source_dir/scripts/windows/verify-signatures.sh

for tool in osslsigncode 7z makensis x86_64-w64-mingw32-g++-posix openssl zip unzip softhsm2-util python3; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing (scripts/install-deps.sh test installs it)"
    exit 1
  }
done

t=$(mktemp -d)
helpers=()
cleanup() {
  local pid
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$t"
}
trap cleanup EXIT
failures=0

# --- A throw-away CA and its leaves: the seller's, an expired one, a TLS server's. ---------
cd "$t"
cat >extensions.cnf <<'EOF'
[code_signing]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tls_server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[time_stamping]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[tsa_settings]
serial = tsa-serial
signer_cert = time-stamps.pem
signer_key = time-stamps.key
certs = ca.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Throw-away Code Signing CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf 'correct horse\n' >password
printf 'wrong horse\n' >wrong-password
printf '1234\n' >pin
printf '9999\n' >wrong-pin
cp password open-password
chmod 600 password wrong-password pin wrong-pin
chmod 644 open-password
# leaf NAME DAYS EXTENSIONS: NAME.key, NAME.pem and NAME.p12 (under the password above).
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=Test Seller $1" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" -days "$2" \
    -extfile extensions.cnf -extensions "$3" 2>/dev/null
  openssl pkcs12 -export -inkey "$1.key" -in "$1.pem" -certfile ca.pem -out "$1.p12" -passout file:password
}
leaf seller 1 code_signing
leaf expired -1 code_signing
leaf tls 1 tls_server
leaf time-stamps 1 time_stamping
cat seller.pem ca.pem >seller-chain.pem

# The seller's key on a token: SoftHSM's PKCS#11 module, its store in this folder.
mkdir tokens
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$t" >softhsm2.conf
export SOFTHSM2_CONF=$t/softhsm2.conf
softhsm2-util --init-token --free --label seller-token --so-pin 4321 --pin 1234 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in seller.key -out seller.pk8
softhsm2-util --import seller.pk8 --token seller-token --label code-signing --id 01 --pin 1234 >/dev/null
softhsm_module=/usr/lib/softhsm/libsofthsm2.so
token_key="pkcs11:token=seller-token;object=code-signing;type=private"

# --- A tiny program and DLL, staged as the build stages the form. ------------------------
echo 'int main() { return 0; }' >program.cpp
echo 'extern "C" __declspec(dllexport) int answer() { return 42; }' >library.cpp
x86_64-w64-mingw32-g++-posix -O2 -s program.cpp -o program.exe
x86_64-w64-mingw32-g++-posix -O2 -s -shared library.cpp -o library.dll
mkdir -p stage/plugins/platforms
cp program.exe stage/brevato-registration.exe
cp library.dll stage/Qt6Core.dll
cp library.dll stage/plugins/platforms/qwindows.dll
echo "help text, not a program" >stage/Regthlp.hlp

# Loopback servers: an RFC 3161 time-stamp server (OpenSSL's time-stamps over HTTP),
# a port held without listening (connections refused), and a port that never answers. Each
# lives 10 minutes at most, should this test be killed before it stops them.
timeout 600 python3 "$source_dir/tests/windows/time-stamp-server.py" extensions.cnf tsa_settings >time-stamp-port &
helpers+=($!)
timeout 600 python3 -c '
import socket, time
held = socket.socket(); held.bind(("127.0.0.1", 0)); print(held.getsockname()[1], flush=True)
time.sleep(3600)' >closed-port &
helpers+=($!)
timeout 600 python3 -c '
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8); print(s.getsockname()[1], flush=True)
waiting = []
while True: waiting.append(s.accept())' >silent-port &
helpers+=($!)
for _ in $(seq 100); do
  [ -s time-stamp-port ] && [ -s closed-port ] && [ -s silent-port ] && break
  sleep 0.1
done
time_stamp_port=$(cat time-stamp-port)
closed_port=$(cat closed-port)
silent_port=$(cat silent-port)
# A certificate whose revocation list lies where nothing answers.
printf '[revocable]\nbasicConstraints = critical, CA:FALSE\nkeyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning\ncrlDistributionPoints = URI:http://127.0.0.1:%s/ca.crl\n' \
  "$closed_port" >>extensions.cnf
leaf revocable 1 revocable

# Each signing run sees only the settings its row gives.
run_sign() {
  env -i PATH="$PATH" HOME="$t" SOFTHSM2_CONF="$SOFTHSM2_CONF" BREVATO_HOMEPAGE=https://seller.example "$@"
}
with_pkcs12=(BREVATO_SIGN_PKCS12="$t/seller.p12" BREVATO_SIGN_PASSWORD_FILE="$t/password" BREVATO_SIGN_CA_FILE="$t/ca.pem")
with_token=(BREVATO_SIGN_PKCS11_MODULE="$softhsm_module" BREVATO_SIGN_PKCS11_KEY="$token_key"
  BREVATO_SIGN_CERT="$t/seller-chain.pem" BREVATO_SIGN_PASSWORD_FILE="$t/pin")

# installer STAGE OUT [DEFINE...]: the project's installer over STAGE, made the way the
# build makes it, makensis (and the signing it calls) seeing the settings in
# installer_settings. Its running-form check calls NSIS's System plugin, which the setup
# then carries and unpacks at run time.
installer_settings=()
installer() {
  local stage=$1 out=$2
  shift 2
  run_sign "${installer_settings[@]}" "$source_dir/scripts/windows/make-installer.sh" "$stage" "$out" 3.0 \
    -DICON=/usr/share/nsis/Contrib/Graphics/Icons/modern-install.ico "$@"
}
# portable STAGE ZIP: the stage in one folder, zipped as the build does.
portable() {
  rm -rf "$t/portable" "$2"
  mkdir "$t/portable"
  cp -r "$1" "$t/portable/brevato-registration"
  (cd "$t/portable" && zip -q -r -X "$2" brevato-registration)
}

# --- Signing: the stage, the uninstaller and the setup; every one verifies against the CA. --
status=0
output=$(run_sign "${with_pkcs12[@]}" "$sign" stage/brevato-registration.exe stage/Qt6Core.dll \
  stage/plugins/platforms/qwindows.dll 2>&1) || status=$?
judge "the stage is signed with a .p12" 0 "Signed and verified" "$status" "$output"
cp -r /usr/share/nsis/Plugins/amd64-unicode signed-plugins
status=0
output=$(run_sign "${with_pkcs12[@]}" "$sign" signed-plugins/*.dll 2>&1) || status=$?
judge "copies of NSIS's plugins are signed" 0 "Signed and verified" "$status" "$output"
signing_defines=(-DSIGN_COMMAND="$sign" -DSIGNED_PLUGINS="$t/signed-plugins")

installer_settings=("${with_pkcs12[@]}")
status=0
output=$(installer "$t/stage" "$t/setup.exe" "${signing_defines[@]}" 2>&1) || status=$?
judge "the installer signs its uninstaller and itself" 0 "Signed and verified" "$status" "$output"
portable stage "$t/portable.zip"

# The installer, its 3 program files, its uninstaller, the two plugins it calls (System for
# the running-form check, nsDialogs for the finish page), and the zip's 3.
status=0
output=$("$verify" setup.exe portable.zip ca.pem 2>&1) || status=$?
judge "every program file in the installer and the zip verifies" 0 "All 10 program files" "$status" "$output"

for file in stage/brevato-registration.exe setup.exe; do
  details=$(osslsigncode verify -CAfile ca.pem -in "$file" 2>&1 || true)
  judge "$file names the form" 0 "Text description: Brevato V3 Registration Form" 0 "$details"
  judge "$file names the seller's site" 0 "URL description: https://seller.example" 0 "$details"
done

cp program.exe token-signed.exe
status=0
output=$(run_sign "${with_token[@]}" BREVATO_SIGN_CA_FILE="$t/ca.pem" "$sign" token-signed.exe 2>&1) || status=$?
judge "a key on a PKCS#11 token signs" 0 "Signed and verified" "$status" "$output"
status=0
output=$(osslsigncode verify -CAfile ca.pem -in token-signed.exe 2>&1) || status=$?
judge "the token's signature verifies against the CA" 0 "Subject: /CN=Test Seller seller" "$status" "$output"

cp program.exe time-stamped.exe
status=0
output=$(run_sign "${with_pkcs12[@]}" BREVATO_SIGN_TIMESTAMP_URL="http://127.0.0.1:$time_stamp_port" \
  "$sign" time-stamped.exe 2>&1) || status=$?
judge "an RFC 3161 time-stamp server stamps the signature" 0 "Signed and verified" "$status" "$output"
status=0
output=$(osslsigncode verify -CAfile ca.pem -TSA-CAfile ca.pem -in time-stamped.exe 2>&1) || status=$?
judge "the time-stamp verifies" 0 "Timestamp Server Signature verification: ok" "$status" "$output"

# --- What the check must refuse: one fault per row, each in a copy of the signed files. ---
# variant NAME: a copy of the signed stage to spoil, in variants/NAME/stage.
variant() {
  rm -rf "variants/$1"
  mkdir -p "variants/$1"
  cp -r stage "variants/$1/stage"
  echo "$t/variants/$1"
}
v=$(variant tampered)
# One byte of a signed DLL's code changed: its signature no longer matches it.
printf '\xff' | dd of="$v/stage/plugins/platforms/qwindows.dll" bs=1 seek=1100 conv=notrunc 2>/dev/null
portable "$v/stage" "$v/portable.zip"
v=$(variant unsigned-dll)
cp library.dll "$v/stage/extra.dll"
portable "$v/stage" "$v/portable.zip"
v=$(variant unsigned-program-named-otherwise)
cp program.exe "$v/stage/helper.dat"
portable "$v/stage" "$v/portable.zip"
v=$(variant installer-without-signing)
installer_settings=()
installer "$t/stage" "$v/setup.exe" >/dev/null

while IFS='|' read -r name installer_file zip_file ca_file want_text; do
  status=0
  output=$("$verify" "$t/$installer_file" "$t/$zip_file" "$ca_file" 2>&1) || status=$?
  judge "verification refuses: $name" 1 "$want_text" "$status" "$output"
done <<'EOF'
a DLL in the zip with one byte changed|setup.exe|variants/tampered/portable.zip|ca.pem|zip/brevato-registration/plugins/platforms/qwindows.dll: changed after it was signed
an unsigned DLL in the zip|setup.exe|variants/unsigned-dll/portable.zip|ca.pem|zip/brevato-registration/extra.dll: no signature
an unsigned program named like no program|setup.exe|variants/unsigned-program-named-otherwise/portable.zip|ca.pem|zip/brevato-registration/helper.dat: no signature
an unsigned uninstaller inside the installer|variants/installer-without-signing/setup.exe|portable.zip|ca.pem|installer/contents/uninstall.exe: no signature
an unsigned NSIS plugin inside the installer|variants/installer-without-signing/setup.exe|portable.zip|ca.pem|installer/contents/$PLUGINSDIR/System.dll: no signature
signatures of a CA the system does not trust|setup.exe|portable.zip||installer/setup.exe: 
EOF

# A signing failure inside makensis stops it, rather than leaving an unsigned setup made.
installer_settings=(BREVATO_SIGN_PKCS12="$t/seller.p12" BREVATO_SIGN_PASSWORD_FILE="$t/wrong-password")
status=0
output=$(installer "$t/stage" "$t/failed-setup.exe" "${signing_defines[@]}" 2>&1) || status=$?
judge "makensis stops when the uninstaller cannot be signed" 1 "BREVATO_SIGN_PASSWORD_FILE" "$status" "$output"

# --- Bad settings: one line naming the setting, non-zero, and the files as they were. -----

p12=BREVATO_SIGN_PKCS12=$t/seller.p12
p12_password="BREVATO_SIGN_PASSWORD_FILE=$t/password BREVATO_SIGN_CA_FILE=$t/ca.pem"
token_settings="BREVATO_SIGN_PKCS11_MODULE=$softhsm_module BREVATO_SIGN_PKCS11_KEY=$token_key BREVATO_SIGN_CERT=$t/seller-chain.pem"
while IFS='|' read -r name want_text settings files; do
  [ -n "$name" ] || continue
  read -r -a settings <<<"$settings"
  read -r -a files <<<"$files"
  rm -rf bad && mkdir bad
  cp program.exe bad/program.exe
  echo "not a program" >bad/notes.txt
  before=$(cd bad && sha256sum -- *)
  status=0
  errors=$(cd bad && run_sign "${settings[@]}" "$sign" "${files[@]}" 2>&1 >/dev/null) || status=$?
  judge "bad settings: $name" 1 "$want_text" "$status" "$errors"
  if [ "$(grep -c . <<<"$errors")" != 1 ]; then
    echo "FAIL: bad settings: $name: wrote more than one line"
    failures=$((failures + 1))
  fi
  if [ "$(cd bad && sha256sum -- *)" != "$before" ]; then
    echo "FAIL: bad settings: $name: the files changed or others were left beside them:"
    ls -la bad
    failures=$((failures + 1))
  fi
done <<EOF
wrong password|BREVATO_SIGN_PASSWORD_FILE|$p12 BREVATO_SIGN_PASSWORD_FILE=$t/wrong-password|program.exe
password file others can read|BREVATO_SIGN_PASSWORD_FILE|$p12 BREVATO_SIGN_PASSWORD_FILE=$t/open-password|program.exe
expired certificate|BREVATO_SIGN_PKCS12: the certificate "CN = Test Seller expired" expired on|BREVATO_SIGN_PKCS12=$t/expired.p12 $p12_password|program.exe
a TLS server's certificate|BREVATO_SIGN_PKCS12: the certificate "CN = Test Seller tls" is not made for code signing|BREVATO_SIGN_PKCS12=$t/tls.p12 $p12_password|program.exe
PKCS#11 module missing|BREVATO_SIGN_PKCS11_MODULE|$token_settings BREVATO_SIGN_PKCS11_MODULE=$t/absent-module.so BREVATO_SIGN_PASSWORD_FILE=$t/pin|program.exe
token absent|BREVATO_SIGN_PKCS11_KEY: no token matches|$token_settings BREVATO_SIGN_PKCS11_KEY=pkcs11:token=absent-token BREVATO_SIGN_PASSWORD_FILE=$t/pin|program.exe
wrong PIN|BREVATO_SIGN_PASSWORD_FILE: the token refused the PIN|$token_settings BREVATO_SIGN_PASSWORD_FILE=$t/wrong-pin|program.exe
time-stamp server refuses|BREVATO_SIGN_TIMESTAMP_URL|$p12 $p12_password BREVATO_SIGN_TIMESTAMP_URL=http://127.0.0.1:$closed_port|program.exe
time-stamp server never answers|BREVATO_SIGN_TIMESTAMP_URL|$p12 $p12_password BREVATO_SIGN_TIMESTAMP_URL=http://127.0.0.1:$silent_port BREVATO_SIGN_TIMEOUT=3|program.exe
revocation list out of reach|the revocation list of the signing certificate (http://127.0.0.1:$closed_port/ca.crl) could not be fetched|BREVATO_SIGN_PKCS12=$t/revocable.p12 $p12_password|program.exe
signatures not from the CA given|BREVATO_SIGN_CA_FILE: the signature of "program.exe" does not verify|$p12 BREVATO_SIGN_PASSWORD_FILE=$t/password BREVATO_SIGN_CA_FILE=$t/time-stamps.pem|program.exe
one file of two is no program|notes.txt" is not a Windows program file|$p12 $p12_password|program.exe notes.txt
EOF

[ "$failures" -eq 0 ]
