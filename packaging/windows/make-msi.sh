#!/bin/sh
# The Windows Installer package (Debian's msitools), from the files that the NSIS installer
# takes:
#   make-msi.sh WXS FILES VERSION UPGRADE_CODE PRODUCT_CODE OUT [SIGN_SCRIPT SIGN_DIR]
# FILES holds orvane12-updater.exe, orvane12-cli.exe, orvane12-msi-actions.dll and
# orvane12-updater.ico (wixl looks for them there). What wixl cannot say is added to its
# tables afterwards (msibuild): the condition under which the licence is accepted for every
# user, and ACCEPTEULA among the properties that reach the installation's server side.
# With SIGN_SCRIPT the package is signed (sign.sh).
set -eu
wxs="$1"
files="$2"
version="$3"
upgrade_code="$4"
product_code="$5"
out="$6"
sign_script="${7:-}"
sign_dir="${8:-}"

made="$out.making"
log="$out.log"
rm -f "$made" "$log"
trap 'rm -f "$made" "$log"' EXIT
# Local files only: no GIO service is asked for (which waits for a D-Bus session).
if ! (cd "$files" && GIO_USE_VFS=local wixl -a x64 -D "Version=$version" \
        -D "UpgradeCode=$upgrade_code" -D "ProductCode=$product_code" -o "$made" "$wxs") \
     > "$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
# wixl says "unimplemented" of a shortcut that is not advertised, which it writes all the same.
grep -v 'unimplemented' "$log" >&2 || true

# The value goes when the package is removed (a condition false on removal would keep it).
condition='ACCEPTEULA = "1" OR REMOVE = "ALL"'
secure="$(msiinfo export "$made" Property | awk -F '\t' '$1 == "SecureCustomProperties" { print $2 }' | tr -d '\r')"
msibuild "$made" \
  -q "UPDATE \`Component\` SET \`Condition\` = '$(printf '%s' "$condition" | sed "s/'/''/g")' WHERE \`Component\` = 'LicenceAccepted'" \
  -q "UPDATE \`Property\` SET \`Value\` = '${secure:+$secure;}ACCEPTEULA' WHERE \`Property\` = 'SecureCustomProperties'"
if [ -z "$secure" ]; then
  msibuild "$made" -q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('SecureCustomProperties', 'ACCEPTEULA')"
fi
if [ -n "$sign_script" ]; then
  said="$(sh "$sign_script" sign "$sign_dir" "$made")"
  printf '%s\n' "$said" | sed 's/[.]making//'
fi
mv -f "$made" "$out"
