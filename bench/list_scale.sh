#!/usr/bin/env bash
# Whole-process benchmark of mblist on a fully written 1 GiB ID.DAT
# (524288 records): `mblist --find NOSUCHTEXT`, which finds nothing and so
# reads and tests every record, beside `dd if=ID.DAT of=/dev/null bs=1M`
# (the floor: the same bytes read and thrown away) and `grep -c -F
# NOSUCHTEXT ID.DAT`, all in one run with the file in the page cache; then
# the whole file as the table, --json and --csv, and the table under a UTF-8
# locale for a host whose ID prefix is Japanese (converted, its ID column
# padded in terminal cells), beside dd in the same rounds. Prints the time
# ratios and the peak resident memory of mblist's forms.
#
#   bench/list_scale.sh        after: cmake --workflow --preset bench
#
# Environment: BUILD_DIR (default build/bench), MBLIST (the program to
# measure, default $BUILD_DIR/mblist), RUNS (timed runs per command, default
# 30), FORM_RUNS (timed runs per form, default 10), SCALE_DIR (work folder,
# default $BUILD_DIR/list_scale, removed at the end unless KEEP=1),
# MBLIST_BEFORE (another build of mblist, say of the main branch before a
# change: its two tables are timed in the same rounds, for the ratios).
set -euo pipefail
export LC_ALL=C

top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/bench}"
mblist="$(realpath "${MBLIST:-$build/mblist}")"
make_host="$build/make_sample_host"
runs="${RUNS:-30}"
work="${SCALE_DIR:-$build/list_scale}"

# --- tools -----------------------------------------------------------------
script=list_scale.sh
source "$top/bench/bench_lib.sh"
need_tools hyperfine=hyperfine /usr/bin/time=time perl=perl-base
need_built "$mblist" "$make_host"
before="${MBLIST_BEFORE:+$(realpath "$MBLIST_BEFORE")}"
[ -z "$before" ] || need_built "$before"

# --- the host folder ----------------------------------------------------------
readonly REC=2048
records=$(((1 << 30) / REC))  # 1 GiB
rm -rf "$work"
mkdir -p "$work"
host="$work/host"
mkdir -p "$host"
"$make_host" "$host" >/dev/null  # KX.BIN (SYSOP, GUEST, prefix AB); its ID.DAT is replaced
write_member_file "$host/ID.DAT" "$records"
size=$(stat -c %s "$host/ID.DAT")
on_disk=$(($(stat -c %b "$host/ID.DAT") * $(stat -c %B "$host/ID.DAT")))
[ "$size" -eq $((records * REC)) ] || { echo "list_scale.sh: ID.DAT is $size bytes" >&2; exit 1; }
[ "$on_disk" -ge "$size" ] || { echo "list_scale.sh: ID.DAT is sparse" >&2; exit 1; }
# The same records under the ID prefix 会員 (Shift-JIS 89 EF 88 F5 at 432).
jhost="$work/jhost"
mkdir -p "$jhost"
cp "$host/KX.BIN" "$jhost/KX.BIN"
printf '\x89\xEF\x88\xF5\0\0\0\0\0' | dd of="$jhost/KX.BIN" bs=1 seek=432 conv=notrunc status=none
ln "$host/ID.DAT" "$jhost/ID.DAT"

# --- the runs do what they should ----------------------------------------------
# Nothing found: the header alone. A piece of a handle near the end: found.
out=$("$mblist" --host "$host" --find NOSUCHTEXT)
[ "$(wc -l <<<"$out")" = 1 ] || { echo "list_scale.sh: --find NOSUCHTEXT found records" >&2; exit 1; }
found=$("$mblist" --host "$host" --find member524286 | tail -n +2)
[ "$(awk '{ print $1 }' <<<"$found")" = 524286 ] ||
  { echo "list_scale.sh: --find member524286 did not find record 524286: $found" >&2; exit 1; }
[ "$(grep -c -F NOSUCHTEXT "$host/ID.DAT" || true)" = 0 ] || { echo "list_scale.sh: grep found it" >&2; exit 1; }
# The selection filters, each looking at its own field of every record: the
# erased members (every 10th record) created before a day and counted before a month.
filters="--level 0-3,5 --created-before 2038-01-01 --counted-before 2038-01"
# (--ids leaves out record 0, the SYSOP's, erased here too, and says so.)
selected=$("$mblist" --host "$host" --erased --created-before 2038-01-01 --counted-before 2038-01 --ids 2>/dev/null | wc -l)
[ "$selected" = $(((records + 9) / 10 - 1)) ] ||
  { echo "list_scale.sh: the filters selected $selected erased members" >&2; exit 1; }
# The Japanese prefix in UTF-8, padded to the ID column in cells.
line=$(LC_ALL=C.UTF-8 "$mblist" --host "$jhost" | sed -n 3p)
[[ "$line" == "      1  会員0001  "* ]] ||
  { echo "list_scale.sh: the UTF-8 table of 会員 reads: $line" >&2; exit 1; }

echo "mblist:  $mblist"
echo "ID.DAT:  $size bytes ($records records, $((on_disk / 1024)) KiB on disk, every record written)"
echo "machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
echo

# --- time ----------------------------------------------------------------------
# The file in the page cache first; the three commands take turns (hyperfine
# runs each one's runs in a row, so the order is shuffled over a few rounds).
cat "$host/ID.DAT" >/dev/null
rounds=5
per_round=$(((runs + rounds - 1) / rounds))
names=(mblist filters dd grep)
declare -A cmd_of=(
  [mblist]="$mblist --host $host --find NOSUCHTEXT"
  [filters]="$mblist --host $host $filters --find NOSUCHTEXT --ids"
  [dd]="dd if=$host/ID.DAT of=/dev/null bs=1M status=none"
  [grep]="grep -c -F NOSUCHTEXT $host/ID.DAT"
)
for ((round = 1; round <= rounds; round++)); do
  order=("${names[@]}")
  for ((i = ${#order[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    x=${order[i]} order[i]=${order[j]} order[j]=$x
  done
  args=()
  for name in "${order[@]}"; do args+=(-n "$name" "${cmd_of[$name]}"); done
  # grep ends with 1 when it finds nothing; the runs above checked every command.
  hyperfine --style none -N -i --warmup 2 --runs "$per_round" --export-json "$work/times.$round.json" \
    "${args[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
done

# Per command: the median of all its runs, in milliseconds.
declare -A med
while read -r name m; do med[$name]=$m; done < <(medians 1e3 "$work"/times.*.json)

missed="$work/missed"
: >"$missed"

echo "time: median milliseconds of $((per_round * rounds)) runs each in $rounds rounds"
for name in "${names[@]}"; do printf '  %-7s %8s  %s\n' "$name" "${med[$name]}" "${cmd_of[$name]}"; done
r=$(ratio "${med[mblist]}" "${med[dd]}")
printf '  mblist/dd    %6s  (target <= 2: %s)\n' "$r" "$(verdict "$r" '<=' 2)"
r=$(ratio "${med[mblist]}" "${med[grep]}")
printf '  mblist/grep  %6s  (target < 1: %s)\n' "$r" "$(verdict "$r" '<' 1)"
r=$(ratio "${med[filters]}" "${med[dd]}")
printf '  filters/dd   %6s  (target <= 2: %s)\n' "$r" "$(verdict "$r" '<=' 2)"
echo

# --- the forms -------------------------------------------------------------------
# The whole file in each form, the output thrown away, in the same rounds:
# --json writes about 1500 bytes per record, the table about 60; the JSON
# export is to take at most twice the table's time.
forms=(table json csv utf8 dd)
declare -A form_cmd=(
  [table]="$mblist --host $host"
  [json]="$mblist --host $host --json"
  [csv]="$mblist --host $host --csv"
  [utf8]="env LC_ALL=C.UTF-8 $mblist --host $jhost"
  [dd]="dd if=$host/ID.DAT of=/dev/null bs=1M status=none"
)
if [ -n "$before" ]; then
  # The table before: the same bytes under C; under UTF-8 converted as the
  # setting asked for it then (into a pipe it gave the bytes otherwise).
  forms+=(before before_utf8)
  form_cmd[before]="$before --host $host"
  form_cmd[before_utf8]="env LC_ALL=C.UTF-8 MBZAP_CONSOLE=utf-8 $before --host $jhost"
fi
form_runs=$(((${FORM_RUNS:-10} + rounds - 1) / rounds))
for ((round = 1; round <= rounds; round++)); do
  order=("${forms[@]}")
  for ((i = ${#order[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    x=${order[i]} order[i]=${order[j]} order[j]=$x
  done
  args=()
  for name in "${order[@]}"; do args+=(-n "$name" "${form_cmd[$name]}"); done
  hyperfine --style none -N --warmup 1 --runs "$form_runs" --export-json "$work/forms.$round.json" \
    "${args[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
done
declare -A form_med
while read -r name m; do form_med[$name]=$m; done < <(medians 1e3 "$work"/forms.*.json)
json_bytes=$("$mblist" --host "$host" --json | wc -c)
echo "the forms: median milliseconds of $((form_runs * rounds)) runs each in $rounds rounds"
for name in "${forms[@]}"; do printf '  %-7s %8s  %s\n' "$name" "${form_med[$name]}" "${form_cmd[$name]}"; done
echo "  --json writes $json_bytes bytes"
r=$(ratio "${form_med[json]}" "${form_med[table]}")
printf '  json/table   %6s  (target <= 2: %s)\n' "$r" "$(verdict "$r" '<=' 2)"
r=$(ratio "${form_med[table]}" "${form_med[dd]}")
printf '  table/dd     %6s\n' "$r"
u=$(ratio "${form_med[utf8]}" "${form_med[dd]}")
printf '  utf8/dd      %6s  (the table in UTF-8, its ID column in cells)\n' "$u"
if [ -n "$before" ]; then
  # At most the build before's, within 2 % (the spread of the medians of
  # one program from run to run on a shared machine).
  b=$(ratio "${form_med[before]}" "${form_med[dd]}")
  printf '  before/dd    %6s  (table/dd at most this: %s)\n' "$b" \
    "$(verdict "$r" '<=' "$(awk -v b="$b" 'BEGIN { print b * 1.02 }')")"
  b=$(ratio "${form_med[before_utf8]}" "${form_med[dd]}")
  printf '  before_utf8/dd %4s  (utf8/dd at most this: %s)\n' "$b" \
    "$(verdict "$u" '<=' "$(awk -v b="$b" 'BEGIN { print b * 1.02 }')")"
fi
echo

# --- memory --------------------------------------------------------------------
# Peak resident set (GNU time's %M, KiB), the median of 5 runs of each form
# over the whole file; the outputs go to /dev/null.
peak() {
  local i
  for ((i = 0; i < 5; i++)); do
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/rss"
  done | sort -n | sed -n 3p
}
echo "peak resident memory (KiB, median of 5 runs; target < 16384)"
for form in "--find NOSUCHTEXT" "" "--json" "--csv" "--check"; do
  # shellcheck disable=SC2086
  kib=$(peak "$mblist" --host "$host" $form)
  printf '  mblist %-18s %6s  (%s)\n' "${form:-(the table)}" "$kib" "$(verdict "$kib" '<' 16384)"
done
kib=$(peak dd if="$host/ID.DAT" of=/dev/null bs=1M status=none)
printf '  %-25s %6s\n' "dd bs=1M" "$kib"
kib=$(peak grep -c -F NOSUCHTEXT "$host/ID.DAT")
printf '  %-25s %6s\n' "grep -c -F" "$kib"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
say_targets
[ "${KEEP:-0}" = 1 ] || rm -rf "$work"
