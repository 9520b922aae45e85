#!/usr/bin/env bash
# Whole-process benchmark of a purge at the speed of the disk: 1,000 members
# spread over a fully written 1 GiB ID.DAT (524288 records) erased by one
# `mbzap --from IDS --yes`, with and without `--keep FILE`, and put back by
# `mbzap --restore FILE --yes`, beside the floor measured in the same run:
# the same 1,000 records written at their places by one process and synced
# once. Checks first, under strace, that a batch makes at most 20 syncs, that
# the keep is synced before the first byte of ID.DAT is written, and that the
# restore gives ID.DAT back byte for byte.
#
#   bench/purge_scale.sh       after: cmake --workflow --preset bench
#
# Environment: BUILD_DIR (default build/bench), MBZAP (the program to
# measure, default $BUILD_DIR/mbzap), ROUNDS (timed rounds, default 5),
# MEMBERS (members erased per round, default 1000), SCALE_DIR (work folder,
# default $BUILD_DIR/purge_scale, removed at the end unless KEEP=1).
set -euo pipefail
export LC_ALL=C

top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/bench}"
mbzap="$(realpath "${MBZAP:-$build/mbzap}")"
mblist="$(realpath "$build/mblist")"
make_host="$build/make_sample_host"
rounds="${ROUNDS:-5}"
members="${MEMBERS:-1000}"
work="${SCALE_DIR:-$build/purge_scale}"

# --- tools -----------------------------------------------------------------
script=purge_scale.sh
source "$top/bench/bench_lib.sh"
need_tools strace=strace perl=perl-base cmp=diffutils
need_built "$mbzap" "$mblist" "$make_host"

# --- the host folder ----------------------------------------------------------
readonly REC=2048
big_host

# The members: live ones (level 2) spread over the whole file, as mblist
# lists them; every round erases them and the restore brings them back.
ids="$work/ids.txt"
"$mblist" --host "$host" --level 2 --ids >"$work/live.txt" 2>/dev/null
live=$(wc -l <"$work/live.txt")
awk -v step=$((live / members)) -v want="$members" \
  'NR % step == 1 && taken < want { print; taken++ }' "$work/live.txt" >"$ids"
[ "$(wc -l <"$ids")" = "$members" ] || { echo "$script: $(wc -l <"$ids") members listed" >&2; exit 1; }
# Their record numbers and offsets, for the floor: the number is what an ID names.
offsets="$work/offsets.txt"
sed -E 's/^AB0*([0-9]+).*/\1/' "$ids" | awk -v rec=$REC '{ print $1 * rec }' >"$offsets"
keep="$work/purge.keep"

# The floor: the same records written at their places, one sync for all.
floor() {
  perl -e '
    use IO::Handle;
    my ($file, $list) = @ARGV;
    open(my $fh, "+<:raw", $file) or die "$file: $!";
    open(my $at, "<", $list) or die "$list: $!";
    my $record = "\0" x 2048;
    while (my $offset = <$at>) {
      sysseek($fh, $offset, 0) or die "seek: $!";
      syswrite($fh, $record) == 2048 or die "write: $!";
    }
    $fh->sync or die "sync: $!";
  ' "$host/ID.DAT" "$offsets"
}

# --- the runs do what they should ------------------------------------------
cp "$host/ID.DAT" "$work/ID.DAT.before"
strace -f -qq -e trace=fsync,fdatasync,pwrite64,write,openat -o "$work/trace" \
  "$host/mbzap" --from "$ids" --yes --keep "$keep" >"$work/told"
erased=$("$mblist" --host "$host" --erased --ids | wc -l)
syncs=$(grep -c -E 'fsync|fdatasync' "$work/trace" || true)
[ "$syncs" -le 20 ] || { echo "$script: $syncs syncs for $members erases" >&2; exit 1; }
# The keep's descriptor and ID.DAT's; before the first write of ID.DAT, the
# entries written into the keep (whole entries of 6144 bytes) and then synced.
kfd=$(grep -m1 -E "openat\(.*purge\.keep" "$work/trace" | sed -E 's/.*= ([0-9]+)$/\1/')
dfd=$(grep -m1 -E "openat\(.*ID\.DAT" "$work/trace" | sed -E 's/.*= ([0-9]+)$/\1/')
order=$(awk -v k="$kfd" -v d="$dfd" '
  $2 ~ "^pwrite64\\(" k "," && $NF % 6144 == 0 && $NF > 0 { kept = 1; synced = 0 }
  $2 ~ "^fsync\\(" k "\\)" && kept { synced = 1 }
  $2 ~ "^pwrite64\\(" d "," { print (synced ? "kept first" : "not kept first"); exit }
' "$work/trace")
[ "$order" = "kept first" ] || { echo "$script: the keep is not synced before ID.DAT is written ($order)" >&2; exit 1; }
keep_syncs=$(grep -c -E "fsync\($kfd\)" "$work/trace" || true)
dat_syncs=$(grep -c -E "fsync\($dfd\)" "$work/trace" || true)
"$host/mbzap" --restore "$keep" --yes >"$work/told.restore"
cmp -s "$host/ID.DAT" "$work/ID.DAT.before" ||
  { echo "$script: the restore did not give ID.DAT back byte for byte" >&2; exit 1; }
rm -f "$keep"
strace -f -qq -e trace=fsync,fdatasync -o "$work/trace.plain" \
  "$host/mbzap" --from "$ids" --yes >/dev/null
plain_syncs=$(grep -c -E 'fsync|fdatasync' "$work/trace.plain" || true)
[ "$plain_syncs" -le 20 ] || { echo "$script: $plain_syncs syncs without --keep" >&2; exit 1; }
cp "$work/ID.DAT.before" "$host/ID.DAT"

echo "mbzap:   $mbzap"
echo "ID.DAT:  $size bytes ($records records, every record written); $members members erased per round"
echo "machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
echo "syncs:   $plain_syncs for one batch without --keep; with --keep $syncs ($dat_syncs of ID.DAT, $keep_syncs of the keep, the rest its folder)"
echo "erased:  $erased members erased in all after the first batch"
echo

# --- time ----------------------------------------------------------------------
floors=() plains=() keeps=() restores=()
for ((round = 1; round <= rounds; round++)); do
  # Each takes its turn in every round, so that other work on the machine
  # falls on all of them. The members are live again before each batch.
  t0=$(now)
  floor
  t1=$(now)
  cp "$work/ID.DAT.before" "$host/ID.DAT"
  sync "$host/ID.DAT"
  t2=$(now)
  "$host/mbzap" --from "$ids" --yes >/dev/null
  t3=$(now)
  cp "$work/ID.DAT.before" "$host/ID.DAT"
  sync "$host/ID.DAT"
  rm -f "$keep"
  t4=$(now)
  "$host/mbzap" --from "$ids" --yes --keep "$keep" >/dev/null
  t5=$(now)
  "$host/mbzap" --restore "$keep" --yes >/dev/null
  t6=$(now)
  floors+=($(((t1 - t0) / 1000)))
  plains+=($(((t3 - t2) / 1000)))
  keeps+=($(((t5 - t4) / 1000)))
  restores+=($(((t6 - t5) / 1000)))
done
f=$(median "${floors[@]}")
p=$(median "${plains[@]}")
k=$(median "${keeps[@]}")
r=$(median "${restores[@]}")

missed="$work/missed"
: >"$missed"
echo "time of $members records: microseconds, median of $rounds rounds"
printf '  %-34s %9s  (rounds: %s)\n' "floor: write them, sync once" "$f" "${floors[*]}"
printf '  %-34s %9s  (rounds: %s)\n' "mbzap --from IDS --yes" "$p" "${plains[*]}"
printf '  %-34s %9s  (rounds: %s)\n' "... --keep FILE" "$k" "${keeps[*]}"
printf '  %-34s %9s  (rounds: %s)\n' "mbzap --restore FILE --yes" "$r" "${restores[*]}"
rp=$(ratio "$p" "$f")
rk=$(ratio "$k" "$f")
printf '  batch/floor %17s  (target <= 3: %s)\n' "$rp" "$(verdict "$rp" '<=' 3)"
printf '  batch with keep/floor %7s\n' "$rk"
printf '  syncs of a batch %12s  (target <= 20: %s)\n' "$plain_syncs" "$(verdict "$plain_syncs" '<=' 20)"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
say_targets
