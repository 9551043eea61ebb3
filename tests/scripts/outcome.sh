# Sourced by the script tests. judge NAME WANT_STATUS WANT_TEXT STATUS OUTPUT: says "ok"
# when a command ended with WANT_STATUS and wrote a line holding WANT_TEXT, else shows
# what it wrote and counts a failure in $failures.
judge() {
  local name=$1 want_status=$2 want_text=$3 status=$4 output=$5
  if [ "$status" != "$want_status" ] || ! grep -qF -- "$want_text" <<<"$output"; then
    echo "FAIL: $name: status $status (wanted $want_status), output:"
    sed 's/^/    /' <<<"$output"
    echo "    (wanted a line with: $want_text)"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
