#!/usr/bin/env bash
# Rebuilds the licence texts the licence dialog shows from their UTF-8 sources in utf8/:
# UTF-16 little-endian with the byte-order mark FF FE and CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")"
for source in utf8/licence-*.txt; do
  target="$(basename "$source")"
  { printf '\xff\xfe'; sed 's/\r$//; s/$/\r/' "$source" | iconv -f UTF-8 -t UTF-16LE; } > "$target"
done
