#!/usr/bin/env bash
# Makes a sample host folder under sample/, places mbzap there and runs the
# main job on it: erase one member, then remove the last record, answering
# yes each time. The Shift-JIS console text is shown converted to UTF-8.
# With BUILD_DIR=build/windows the Windows build runs, MBZAP.EXE under wine.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/default}"
sample="$top/sample"
rm -rf "$sample" && mkdir -p "$sample"
if [ -f "$build/MBZAP.EXE" ]; then
  # Wine shows the machine's / as drive Z:.
  "$build/wine_run.sh" "$build/make_sample_host.exe" "Z:$sample"
  cp "$build/MBZAP.EXE" "$sample/MBZAP.EXE"
  mbzap() { "$build/wine_run.sh" "$sample/MBZAP.EXE" "$@"; }
else
  "$build/make_sample_host" "$sample"
  cp "$build/mbzap" "$sample/mbzap"
  mbzap() { "$sample/mbzap" "$@"; }
fi

show() { iconv -f CP932 -t UTF-8; }
step() {
  local answer="$1"; shift
  echo
  echo "\$ echo $answer | sample/mbzap $*"
  set +e
  echo "$answer" | mbzap "$@" 2>&1 | show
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
