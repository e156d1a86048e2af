#!/bin/sh
# Authenticode signatures of what the Windows build ships (Debian's osslsigncode): the two
# programs, the installer and the uninstaller it writes, the MSI package and its custom
# actions.
#   sign.sh test-certificate DIR   makes a throwaway certificate in DIR (a test CA, ca.pem,
#                                  and a signer issued by it, signer.pfx, with a random
#                                  password in password), unless DIR has one
#   sign.sh sign DIR FILE [COPY]   signs FILE in place (and copies the result to COPY)
# The publisher's certificate: ORVANE12_SIGN_PFX names its PKCS#12 file (certificate, key and
# chain) and ORVANE12_SIGN_PASSWORD holds its password; the password reaches osslsigncode
# through a pipe, never on a command line or in a log. Without ORVANE12_SIGN_PFX the
# throwaway certificate of DIR signs, and the result is for testing only: Windows trusts
# that certificate nowhere. ORVANE12_SIGN_TIMESTAMP_URL names an RFC 3161 time-stamping
# service to countersign with (needs the network; off when unset), so that the signature
# outlives the certificate.
set -eu
umask 077

mode="$1"
dir="$2"
case "$mode" in
  test-certificate)
    [ -s "$dir/signer.pfx" ] && [ -s "$dir/ca.pem" ] && [ -s "$dir/password" ] && exit 0
    mkdir -p "$dir"
    work="$(mktemp -d "$dir/.making.XXXXXX")"
    trap 'rm -rf "$work"' EXIT
    openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 3650 \
      -subj "/CN=ORVANE-12 FW-Updater throwaway test CA (for testing only)" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
    openssl req -newkey rsa:3072 -nodes -sha256 \
      -subj "/CN=ORVANE-12 FW-Updater throwaway test signer (for testing only)" \
      -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=codeSigning" > "$work/signer.ext"
    openssl x509 -req -sha256 -days 3650 -in "$work/signer.csr" -CA "$work/ca.pem" \
      -CAkey "$work/ca.key" -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/signer.ext" \
      -out "$work/signer.pem" 2>/dev/null
    openssl rand -hex 24 > "$work/password"
    openssl pkcs12 -export -name "ORVANE-12 FW-Updater test signer" -inkey "$work/signer.key" \
      -in "$work/signer.pem" -certfile "$work/ca.pem" -passout "file:$work/password" \
      -out "$work/signer.pfx"
    # The CA's key goes: nothing more is ever issued with it.
    mv "$work/ca.pem" "$work/password" "$work/signer.pfx" "$dir/"
    ;;
  sign)
    file="$3"
    copy="${4:-}"
    if [ -n "${ORVANE12_SIGN_PFX:-}" ]; then
      pfx="$ORVANE12_SIGN_PFX"
      password="${ORVANE12_SIGN_PASSWORD:-}"
      note=""
    else
      pfx="$dir/signer.pfx"
      password="$(cat "$dir/password")"
      note=" with the throwaway test certificate: for testing only (ORVANE12_SIGN_PFX signs for release)"
    fi
    set -- -pkcs12 "$pfx" -readpass /dev/stdin -h sha256 -n "ORVANE-12 FW-Updater"
    if [ -n "${ORVANE12_SIGN_TIMESTAMP_URL:-}" ]; then
      set -- "$@" -ts "$ORVANE12_SIGN_TIMESTAMP_URL"
    fi
    signed="$file.signing"
    rm -f "$signed"
    if ! printf '%s' "$password" | osslsigncode sign "$@" -in "$file" -out "$signed" >/dev/null; then
      rm -f "$signed"
      echo "sign.sh: $file could not be signed" >&2
      exit 1
    fi
    chmod --reference="$file" "$signed"
    mv -f "$signed" "$file"
    [ -z "$copy" ] || cp -pf "$file" "$copy"
    # makensis signs the uninstaller under a temporary name: the copy's names it.
    echo "Signed $(basename "${copy:-$file}")$note"
    ;;
  *)
    echo "usage: sign.sh test-certificate DIR | sign.sh sign DIR FILE [COPY]" >&2
    exit 2
    ;;
esac
