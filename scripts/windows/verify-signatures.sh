#!/usr/bin/env bash
# Checks that every Windows program file a customer gets is signed and that each signature
# holds: the installer itself, every file inside it (the uninstaller included), and every
# file of the portable zip. Program files are found by content (the MZ header), so that a
# DLL without its extension or a renamed one is checked all the same.
#   verify-signatures.sh INSTALLER ZIP [CAFILE]
# CAFILE is the CA bundle to check signatures and time-stamps against (default: the
# system's). Exits non-zero, naming every file that is unsigned or whose signature does not
# verify.
set -euo pipefail

installer=${1:?usage: verify-signatures.sh INSTALLER ZIP [CAFILE]}
zip=${2:?usage: verify-signatures.sh INSTALLER ZIP [CAFILE]}
ca_file=${3:-}
verify_options=()
[ -n "$ca_file" ] && verify_options+=(-CAfile "$ca_file" -TSA-CAfile "$ca_file")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/installer" "$work/zip"
cp "$installer" "$work/installer/$(basename "$installer")"
7z x -y -bd -o"$work/installer/contents" "$installer" >"$work/7z.log" 2>&1 || {
  echo "ERROR: 7z cannot unpack \"$installer\": $(tail -n 3 "$work/7z.log" | tr '\n' ' ')" >&2
  exit 1
}
unzip -q "$zip" -d "$work/zip" || {
  echo "ERROR: cannot unpack \"$zip\"" >&2
  exit 1
}

checked=0
bad=0
while IFS= read -r -d '' file; do
  [ "$(head -c 2 "$file")" = MZ ] || continue
  checked=$((checked + 1))
  shown=${file#"$work/"}
  if ! osslsigncode verify "${verify_options[@]}" -in "$file" </dev/null >"$work/verify.log" 2>&1; then
    if grep -q "MISMATCH" "$work/verify.log"; then
      reason="changed after it was signed (its digest no longer matches the signature)"
    elif grep -q "No signature found" "$work/verify.log"; then
      reason="no signature"
    else
      reason=$(grep -m 1 -i -e "error" -e "failed" "$work/verify.log" || echo "the signature does not verify")
    fi
    echo "NOT SIGNED OR INVALID: $shown: $reason" >&2
    bad=$((bad + 1))
  fi
done < <(find "$work/installer" "$work/zip" -type f -print0 | sort -z)

if [ "$checked" -eq 0 ]; then
  echo "ERROR: no program file found in \"$installer\" or \"$zip\"" >&2
  exit 1
fi
if [ "$bad" -ne 0 ]; then
  echo "ERROR: $bad of $checked program files are unsigned or their signature does not verify" >&2
  exit 1
fi
echo "All $checked program files in the installer and the zip are signed and verify."
