#!/usr/bin/env bash
# Makes a sample host folder under sample/, places mbzap and mblist there and
# runs the main jobs on it: a look at the file, the cleanup of the README
# (the level-1 sign-ups of before 2024 that never came back, from mblist's
# selection to one question of mbzap, what it takes kept), the erased
# members at the end cut off, one member erased and one no, and the cleanup
# taken back from its keep file. The programs write the host's Shift-JIS
# whatever the locale (MBZAP_CONSOLE=sjis), and it is shown converted to
# UTF-8. With BUILD_DIR=build/windows the Windows build runs, MBZAP.EXE and
# MBLIST.EXE under wine; SAMPLE_DIR names another folder than sample/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/default}"
sample="${SAMPLE_DIR:-$top/sample}"
# Under a UTF-8 locale the programs would write UTF-8, which show would then
# take for Shift-JIS; the list of --ids is read back by the same setting.
export MBZAP_CONSOLE=sjis
rm -rf "$sample" && mkdir -p "$sample"
sample="$(cd "$sample" && pwd)"
if [ -f "$build/MBZAP.EXE" ]; then
  # Wine shows the machine's / as drive Z:.
  "$build/wine_run.sh" "$build/make_sample_host.exe" "Z:$sample"
  cp "$build/MBZAP.EXE" "$build/MBLIST.EXE" "$sample/"
  mbzap() { "$build/wine_run.sh" "$sample/MBZAP.EXE" "$@"; }
  mblist() { "$build/wine_run.sh" "$sample/MBLIST.EXE" "$@"; }
  list="Z:$sample/stale.txt"
  keep="Z:$sample/stale.keep"
else
  "$build/make_sample_host" "$sample"
  cp "$build/mbzap" "$build/mblist" "$sample/"
  mbzap() { "$sample/mbzap" "$@"; }
  mblist() { "$sample/mblist" "$@"; }
  list="$sample/stale.txt"
  keep="$sample/stale.keep"
fi

show() { iconv -f CP932 -t UTF-8; }
size() { echo "(ID.DAT now $(stat -c %s "$sample/ID.DAT") bytes)"; }
step() {
  local answer="$1"; shift
  echo
  echo "\$ echo $answer | sample/mbzap $*"
  set +e
  echo "$answer" | mbzap "$@" 2>&1 | show
  local status=${PIPESTATUS[1]}
  set -e
  echo
  echo "(exit status $status)"; size
}
look() {
  echo
  echo "\$ sample/mblist $*"
  set +e
  mblist "$@" 2>&1 | show
  local status=${PIPESTATUS[0]}
  set -e
  echo "(exit status $status)"
}

echo "ID.DAT: $(stat -c %s "$sample/ID.DAT") bytes"
look --check
look --level 1 --created-before 2024-01-01 --counted-before 2024-01   # sign-ups that never came back
echo
echo "\$ sample/mblist --level 1 --created-before 2024-01-01 --ids > sample/stale.txt"
mblist --level 1 --created-before 2024-01-01 --ids > "$sample/stale.txt"
echo "($(wc -l < "$sample/stale.txt") lines; the first: $(head -n 1 "$sample/stale.txt" | show))"
step y --from "$list" --keep "$keep"   # one question for them all, each told and counted
look --erased --created-before 2024-01-01   # the members erased before stay as they were
step y --trim              # the erased members at the end of the file
step y AB000004            # erase one member, KATO
step n AB000002            # answer no: nothing changes
look --keep "$keep"        # what the cleanup took, as it was
step y --restore "$keep"   # taken back where nothing has happened since
