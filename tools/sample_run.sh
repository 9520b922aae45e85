#!/usr/bin/env bash
# Makes a sample host folder under sample/, places mbzap there and runs the
# main job on it: erase one member, then remove the last record, answering
# yes each time. The Shift-JIS console text is shown converted to UTF-8.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/default}"
sample="$top/sample"
rm -rf "$sample" && mkdir -p "$sample"
"$build/make_sample_host" "$sample"
cp "$build/mbzap" "$sample/mbzap"

show() { iconv -f CP932 -t UTF-8; }
step() {
  local answer="$1"; shift
  echo
  echo "\$ echo $answer | sample/mbzap $*"
  set +e
  echo "$answer" | "$sample/mbzap" "$@" 2>&1 | show
  local status=${PIPESTATUS[1]}
  set -e
  echo
  echo "(exit status $status; ID.DAT now $(stat -c %s "$sample/ID.DAT") bytes)"
}

echo "ID.DAT: $(stat -c %s "$sample/ID.DAT") bytes"
step y AB000004      # erase the last member, KATO
step y /l            # it is now an erased member at the end: remove it
step y /l            # the new last record is not erased: refused
step n AB000002      # answer no: nothing changes
