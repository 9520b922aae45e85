#!/usr/bin/env bash
# Makes a sample host folder under sample/ and runs mbzap there.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/default}"
sample="$top/sample"
rm -rf "$sample" && mkdir -p "$sample"
cp "$build/mbzap" "$sample/mbzap"

# KX.BIN: format words 293 and 3, SYSOP name, guest name, ID prefix AB.
put() { printf "$2" | dd of="$sample/KX.BIN" bs=1 seek="$1" conv=notrunc status=none; }
head -c 2048 /dev/zero >"$sample/KX.BIN"
put 0 '\x25\x01\x03\x00'
put 414 'SYSOP'
put 423 'GUEST'
put 432 'AB'

show() { iconv -f CP932 -t UTF-8; }
echo "== mbzap -?  (in $sample)"
set +e
"$sample/mbzap" -? 2>&1 | show
echo "exit status: ${PIPESTATUS[0]}"
