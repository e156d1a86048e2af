#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs into tests/fuzz/corpus/<target>/. The images come
# from the project's generator, built with the default TIPA marker:
#   tests/fuzz/make-corpus.sh build/tools/orvane12-imagegen
set -euo pipefail
IMAGEGEN="$(realpath "${1:?usage: make-corpus.sh path/to/orvane12-imagegen}")"
CORPUS="$(cd "$(dirname "$0")" && pwd)/corpus"

# bytes HEX...: the bytes given as two-digit hexadecimal numbers.
bytes() { for b in "$@"; do printf "\\x$b"; done; }
zeros() { head -c "$1" /dev/zero; }

# The report-stream target's input: a control byte, then chunks of a repeat byte
# (1 + value % 64 times) and one report payload.
# chunk PAYLOAD REPEAT MARKER HEX...: one chunk, the payload filled up with zeros.
chunk() {
  local payload=$1; shift
  bytes "$1"; shift
  bytes "$@"
  zeros $((payload - $#))
}
report() { chunk 64 "$@"; }
# count N START: N bytes START, START+1, ... as hexadecimal numbers.
count() { local i; for ((i = 0; i < $1; ++i)); do printf '%02x ' $((($2 + i) & 0xFF)); done; }

images() {
  local d="$CORPUS/fuzz_firmware_image" tmp
  tmp="$(mktemp -d)"
  mkdir -p "$d"
  "$IMAGEGEN" image "$d/uamc-fwup-scrambled.bin" uamc:600:1.04 fwup:600:1.04:seed=2
  "$IMAGEGEN" image "$d/uamc-fwup-plain.bin" uamc:560:1.03:plain fwup:560:1.05:plain
  "$IMAGEGEN" image "$d/uamc-lettered.bin" uamc:576:123Z:seed=3
  "$IMAGEGEN" image "$d/fqi-scrambled.bin" fqi:640:2.10
  "$IMAGEGEN" image "$d/fqi-plain-lettered.bin" fqi:600:104a:plain
  "$IMAGEGEN" image "$d/agpf.bin" agpf:76:05
  "$IMAGEGEN" image "$d/tipa.bin" tipa:160:1.04
  "$IMAGEGEN" image "$d/every-kind.bin" uamc:560:1.04 fwup:560:1.04:plain fqi:560:104A \
    agpf:44:12 tipa:120:1.04
  "$IMAGEGEN" siam "$d/siam.bin" 96
  # Cut short inside its second component.
  "$IMAGEGEN" image "$tmp/whole.bin" uamc:560:1.04 fwup:560:1.04
  head -c 860 "$tmp/whole.bin" >"$d/cut-short.bin"
  # An AGPF whose length field runs past the end.
  "$IMAGEGEN" image "$tmp/agpf.bin" agpf:44:05
  head -c 30 "$tmp/agpf.bin" >"$d/agpf-cut-short.bin"
  # One byte of a scrambled body turned over: the check fails.
  cp "$d/uamc-fwup-scrambled.bin" "$d/check-failed.bin"
  local at=$((0x210)) old
  old=$(od -An -tu1 -j "$at" -N1 "$d/check-failed.bin" | tr -d ' ')
  printf "\\x$(printf '%02x' $((old ^ 0xFF)))" |
    dd of="$d/check-failed.bin" bs=1 seek="$at" conv=notrunc status=none
  rm -rf "$tmp"
}

streams() {
  local d="$CORPUS/fuzz_report_stream"
  mkdir -p "$d"
  # Control 01: a transaction waits.
  { bytes 01; report 00 83 03 06 00 00 00 00 08 00 $(count 8 1); } >"$d/answer-one-report"
  { bytes 01; report 00 83 03 06 00 00 00 00 00 01 $(count 55 1)
    report 02 84 $(count 63 0x40); report 00 85 $(count 63 0x80); } >"$d/answer-several-reports"
  { bytes 01; report 00 83 03 06 00 00 00 00 2c 01 $(count 55 9)
    report 00 85 $(count 63 0x30); } >"$d/answer-ended-early"
  { bytes 01; report 00 83 03 06 00 00 00 00 ff ff $(count 55 1)
    for _ in $(seq 17); do report 3f 84 $(count 63 0x20); done
    report 00 85 $(count 63 0x77); } >"$d/answer-past-the-limit"
  { bytes 00; report 00 90 01 05; report 00 93 03 01 02; report 00 95 05 ff; report 00 9f 07 80
    report 00 90 02 7f; report 00 90 06 01; report 00 90 00 01; } >"$d/notices"
  { bytes 01; report 00 83 03 06 00 00 00 00 00 00
    report 00 9a 04 0b 0d 00 00 00 00 00 $(count 55 5); } >"$d/completion-notice-awaited"
  # Control 02: a completion notice is expected, nothing waits yet.
  { bytes 02; report 00 90 04 0b 0d 00 02 00 00 00; } >"$d/completion-notice-kept"
  { bytes 00; report 00 a0 3d 00 42 $(count 60 1); } >"$d/data-one-report"
  { bytes 00; report 00 a0 c8 00 41 $(count 60 1); report 01 a1 $(count 63 0x50)
    report 00 a2 $(count 63 0x90); } >"$d/data-several-reports"
  { bytes 00; report 00 a0 c8 00 41 $(count 60 1); report 00 a2 $(count 63 0x90)
    report 00 a0 c8 00 43 $(count 60 0x11); report 00 a2 $(count 63 0x22); } >"$d/data-ended-early"
  { bytes 03; report 00 83 03 06 00 00 00 00 40 00 $(count 55 1); report 00 93 03 00 10
    report 00 a0 05 00 42 01 02 03 04; report 00 85 $(count 63 2); report 00 84 $(count 63 3)
    report 00 9a 04 0b 0d 00 00 00 00 00; } >"$d/interleaved"
  # Control 05: a transaction waits, the next byte sets the payload length (2 + n % 255).
  { bytes 05 1e; chunk 32 00 83 03 06 00 00 00 00 28 00 $(count 23 1); chunk 32 00 85 $(count 17 24)
    chunk 32 00 a0 1d 00 42 $(count 28 1); chunk 32 00 93 03 01 02; } >"$d/payload-32"
  { bytes 05 00; chunk 2 00 83 03; chunk 2 03 85 00; chunk 2 00 91 01; chunk 2 00 a0 00
    chunk 2 00 a2 00; } >"$d/payload-2"
  { bytes 05 fe; chunk 256 00 83 03 06 00 00 00 00 00 02 $(count 247 1)
    chunk 256 01 84 $(count 255 0x10); chunk 256 00 85 $(count 255 0x20); } >"$d/payload-256"
}

descriptors() {
  local d="$CORPUS/fuzz_report_descriptor"
  mkdir -p "$d"
  # Vendor page, 64-byte input and output reports, no report IDs.
  bytes 06 00 ff 09 01 a1 01 09 02 15 00 26 ff 00 75 08 95 40 81 02 \
    09 03 15 00 26 ff 00 75 08 95 40 91 02 c0 >"$d/vendor-64-without-ids"
  # The same with report IDs: 63 bytes behind each ID.
  bytes 06 00 ff 09 01 a1 01 85 01 09 02 15 00 26 ff 00 75 08 95 3f 81 02 \
    85 02 09 03 75 08 95 3f 91 02 c0 >"$d/vendor-64-with-ids"
  # A feature report, Push and Pop, nested collections.
  bytes 06 00 ff 09 01 a1 01 a4 75 08 95 40 09 02 a1 02 81 02 c0 b4 a4 75 08 95 40 \
    09 03 91 02 b4 09 04 75 08 95 08 b1 02 c0 >"$d/vendor-feature-push-pop"
  # A keyboard beside the vendor collection: a one-bit output field under ID 1.
  bytes 05 01 09 06 a1 01 85 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 \
    95 01 75 08 81 01 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01 \
    95 06 75 08 15 00 25 65 05 07 19 00 29 65 81 00 c0 \
    06 00 ff 09 01 a1 01 85 02 75 08 95 3f 09 02 81 02 09 03 91 02 c0 >"$d/keyboard-and-vendor"
  # Four-byte item data, a long item, and a report count near the length limit.
  bytes 06 00 ff 0b 01 00 00 ff a1 01 17 00 00 00 80 27 ff ff ff 7f 77 08 00 00 00 \
    97 40 00 00 00 81 02 fe 02 00 aa bb 75 08 96 ff 3f 91 02 c0 >"$d/wide-items-and-long-item"
}

hex() {
  local d="$CORPUS/fuzz_hex"
  mkdir -p "$d"
  printf '00ff7f80' >"$d/bytes"
  printf 'DEADbeef0123456789abcdefABCDEF' >"$d/both-cases"
  printf '0' >"$d/odd"
  printf '0g' >"$d/not-a-digit"
  printf '0x12' >"$d/prefix"
  # A command record's fields and target byte: 185 bytes.
  printf '%0370d' 0 | sed 's/^00/01/' >"$d/record"
}

versions() {
  local d="$CORPUS/fuzz_version_text"
  mkdir -p "$d"
  # Control (character width), where the device text ends, then the characters.
  printf '\x00\x041.041.05' >"$d/dotted"
  printf '\x00\x04104A104B' >"$d/lettered"
  printf '\x00\x04123a123A' >"$d/letter-case"
  printf '\x00\x040.501.04' >"$d/leading-zero-dot"
  printf '\x00\x04001200000000\x00\x00\x00\x00' >"$d/leading-zeros"
  printf '\x00\x021.\x00\x001.04' >"$d/zero-inside"
  printf '\x01\x041\x00.\x000\x004\x001\x00.\x000\x005\x00' >"$d/two-byte-characters"
  printf '\x02\x011\x00\x00\x00.\x00\x00\x00' >"$d/four-byte-characters"
  printf '\x00\x04\x80\xff0\xb1' >"$d/high-bytes"
}

images
streams
descriptors
hex
versions
