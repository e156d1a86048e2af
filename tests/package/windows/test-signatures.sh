#!/bin/sh
# The Authenticode signature of every file that the Windows packages ship (the programs, the
# MSI package's custom actions, the installer, the uninstaller it writes, the MSI package)
# verifies against the certificate that signed it, and no longer does once a byte of the
# file has changed.
#   test-signatures.sh SIGN_DIR FILE...
# Signed with the build's throwaway certificate, the chain ends at its test CA
# (SIGN_DIR/ca.pem); signed with the publisher's (ORVANE12_SIGN_PFX), at a CA of the
# system's trust store.
set -u
sign_dir="$1"
shift
# Its checks and their count (nothing of Wine is used).
. "$(dirname "$0")/wine-checks.sh"
ca_file="$sign_dir/ca.pem"
[ -z "${ORVANE12_SIGN_PFX:-}" ] || ca_file=/etc/ssl/certs/ca-certificates.crt
verify() { osslsigncode verify -CAfile "$ca_file" -in "$1" > "$out/verify.log" 2>&1; }
# The file with one byte changed, halfway through (in what the signature covers: before the
# signature, which every signed format keeps at its end or in a stream of its own).
changed() {
  cp "$1" "$out/changed"
  size=$(stat -c %s "$1")
  offset=$((size / 3))
  byte=$(od -An -tu1 -j "$offset" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$out/changed" bs=1 seek="$offset" conv=notrunc status=none
  ! cmp -s "$1" "$out/changed"
}

# Signed by the throwaway certificate, nothing is trusted beyond its test CA.
untrusted() {
  [ -z "${ORVANE12_SIGN_PFX:-}" ] &&
    ! osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$1" > /dev/null 2>&1
}

for file in "$@"; do
  name="$(basename "$file")"
  check "$name is signed and verifies" verify "$file"
  grep -m1 "Subject:" "$out/verify.log" | sed "s/^[[:space:]]*/  [$name] signer's /"
  check "$name with a byte changed is another file" changed "$file"
  check "$name with a byte changed does not verify" not verify "$out/changed"
  grep -E "MISMATCH|Signature verification" "$out/verify.log" | sed "s/^/  [$name, changed] /"
  if [ -z "${ORVANE12_SIGN_PFX:-}" ]; then
    check "$name: its test signature is trusted nowhere else" untrusted "$file"
  fi
done
report
