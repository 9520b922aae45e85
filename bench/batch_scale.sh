#!/usr/bin/env bash
# Whole-process benchmark of mbzap --from: 1,000 members of a fully written
# 1 GiB ID.DAT (524288 records) erased by one `mbzap --from IDS --yes`,
# beside 1,000 separate runs of `mbzap ID` answered yes, on the same file in
# the same run. Prints the time per member of each, and checks that the batch
# makes its erases durable in chunks (at most 20 syncs for 1,000) before it
# tells them.
#
#   bench/batch_scale.sh       after: cmake --workflow --preset bench
#
# Environment: BUILD_DIR (default build/bench), MBZAP (the program to
# measure, default $BUILD_DIR/mbzap), ROUNDS (timed rounds of each, default
# 3), MEMBERS (members erased per round, default 1000), SCALE_DIR (work
# folder, default $BUILD_DIR/batch_scale, removed at the end unless KEEP=1).
set -euo pipefail
export LC_ALL=C

top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/bench}"
mbzap="$(realpath "${MBZAP:-$build/mbzap}")"
mblist="$(realpath "$build/mblist")"
make_host="$build/make_sample_host"
rounds="${ROUNDS:-3}"
members="${MEMBERS:-1000}"
work="${SCALE_DIR:-$build/batch_scale}"

# --- tools -----------------------------------------------------------------
script=batch_scale.sh
source "$top/bench/bench_lib.sh"
need_tools strace=strace perl=perl-base
need_built "$mbzap" "$mblist" "$make_host"

# --- the host folder ----------------------------------------------------------
readonly REC=2048
big_host

# The members: live ones (level 2) spread over the whole file. --from leaves
# an erased member as it is, so every batch starts from the file as written;
# mbzap ID erases an erased member again, the same work each round.
step=$(((records - 1) / members))
ids="$work/ids.txt"
for ((k = 0; k < members; k++)); do printf 'AB%06d\n' $((1 + step * k)); done >"$ids"
printf 'y\n' >"$work/yes"

# --- the runs do what they should ------------------------------------------
cp "$host/ID.DAT" "$work/ID.DAT.before"
erased_before=$("$mblist" --host "$host" --erased --ids | wc -l)
strace -f -qq -e trace=fsync,fdatasync -o "$work/trace" "$host/mbzap" --from "$ids" --yes >"$work/told"
# The banner (two lines that are not empty), one line per member erased, the count.
told=$(grep -c . "$work/told" || true)
[ "$told" = $((members + 3)) ] || { echo "$script: the batch told $told lines" >&2; exit 1; }
erased_after=$("$mblist" --host "$host" --erased --ids | wc -l)
[ $((erased_after - erased_before)) = "$members" ] ||
  { echo "$script: the batch erased $((erased_after - erased_before)) members" >&2; exit 1; }
syncs=$(grep -c -E 'fsync|fdatasync' "$work/trace" || true)
[ "$syncs" -ge 1 ] && [ "$syncs" -le 20 ] ||
  { echo "$script: $syncs syncs for $members erases" >&2; exit 1; }
one=$(head -n 1 "$ids")
"$host/mbzap" "$one" <"$work/yes" >"$work/told.one"
grep -q "$one" "$work/told.one" || { echo "$script: mbzap $one told nothing" >&2; exit 1; }

echo "mbzap:   $mbzap"
echo "ID.DAT:  $size bytes ($records records, every record written); $members members erased per round"
echo "machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
echo "syncs:   $syncs for the $members erases of one batch"
echo

# --- time ----------------------------------------------------------------------
batch=()
separate=()
for ((round = 1; round <= rounds; round++)); do
  # The two take turns, so that other work on the machine falls on both.
  cp "$work/ID.DAT.before" "$host/ID.DAT"
  sync "$host/ID.DAT"
  t0=$(now)
  "$host/mbzap" --from "$ids" --yes >/dev/null
  t1=$(now)
  while read -r id; do "$host/mbzap" "$id" <"$work/yes" >/dev/null; done <"$ids"
  t2=$(now)
  batch+=($(((t1 - t0) / members / 1000)))
  separate+=($(((t2 - t1) / members / 1000)))
done
b=$(median "${batch[@]}")
s=$(median "${separate[@]}")

missed="$work/missed"
: >"$missed"
echo "time per member: microseconds, median of $rounds rounds of $members members"
printf '  %-28s %8s  (rounds: %s)\n' "mbzap --from IDS --yes" "$b" "${batch[*]}"
printf '  %-28s %8s  (rounds: %s)\n' "$members runs of mbzap ID" "$s" "${separate[*]}"
r=$(ratio "$b" "$s")
printf '  batch/separate %12s  (target < 1: %s)\n' "$r" "$(verdict "$r" '<' 1)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
say_targets
