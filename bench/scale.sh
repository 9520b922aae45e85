#!/usr/bin/env bash
# Whole-process benchmark of mbzap: erase one member and remove the last
# record (/l) on an ID.DAT of 13 records and on a sparse one of 1 GiB, beside
# the bare `dd ... conv=notrunc,fsync` patch of one record (mbzap syncs its
# change before it reports it, so the patch syncs too), all in the same run.
# Prints the time ratios (large/small, program/dd), the bytes read from and
# written to ID.DAT and the peak resident memory beside dd's.
#
#   bench/scale.sh            after: cmake --workflow --preset bench
#
# Environment: BUILD_DIR (default build/bench), MBZAP (the program to
# measure, default $BUILD_DIR/mbzap), RUNS (timed runs per command, default
# 1500), ROUNDS (the turns they are spread over, default 500), SCALE_DIR
# (work folder, default $BUILD_DIR/scale, removed at the end unless KEEP=1).
set -euo pipefail
export LC_ALL=C

top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build/bench}"
mbzap="$(realpath "${MBZAP:-$build/mbzap}")"
make_host="$build/make_sample_host"
runs="${RUNS:-1500}"
rounds="${ROUNDS:-500}"
work="${SCALE_DIR:-$build/scale}"

# --- tools -----------------------------------------------------------------
script=scale.sh
source "$top/bench/bench_lib.sh"
need_tools hyperfine=hyperfine strace=strace /usr/bin/time=time
need_built "$mbzap" "$make_host"

# --- sample host folders ----------------------------------------------------
readonly REC=2048
small_records=13
large_records=$(((1 << 30) / REC))  # 1 GiB

# Little-endian bytes of a number, as printf escapes.
le() {  # value bytes
  local v=$1 n=$2 out="" i
  for ((i = 0; i < n; i++)); do
    out+=$(printf '\\%03o' $(((v >> (8 * i)) & 255)))
  done
  printf "$out"
}
# A plain (unmasked) record: recordNo at 0, handle at 4, level at 287.
record() {  # file recordNo level handle
  head -c $REC /dev/zero >"$1"
  le "$2" 4 | dd of="$1" bs=1 seek=0 conv=notrunc status=none
  printf '%s' "$4" | dd of="$1" bs=1 seek=4 conv=notrunc status=none
  le "$3" 2 | dd of="$1" bs=1 seek=287 conv=notrunc status=none
}
put_record() {  # folder recordFile recordNo
  dd if="$2" of="$1/ID.DAT" bs=$REC seek="$3" count=1 conv=notrunc status=none
}

# KX.BIN and records 0..4 from make_sample_host, live members up to the one
# before the last (the member erased), the last an erased member (for /l).
# The large file is a hole between record 10 and its last two records.
make_host() {  # folder records
  local dir=$1 records=$2 n
  mkdir -p "$dir"
  "$make_host" "$dir" >/dev/null
  ln -sf "$mbzap" "$dir/mbzap"  # the same program file for both folders
  for ((n = 5; n <= 10; n++)); do
    record "$dir/member.rec" $n 2 "$(printf 'MEMBER%02d' $n)"
    put_record "$dir" "$dir/member.rec" $n
  done
  rm -f "$dir/member.rec"
  truncate -s $((records * REC)) "$dir/ID.DAT"
  record "$dir/target.rec" $((records - 2)) 2 "TARGET"
  record "$dir/last.rec" $((records - 1)) 0 ""
  record "$dir/patch.rec" $((records - 2)) 0 ""  # what dd writes: an erased member
  put_record "$dir" "$dir/target.rec" $((records - 2))
  put_record "$dir" "$dir/last.rec" $((records - 1))
}

# The command that puts a folder back as made: the member and the last record.
restore_cmd() {  # folder records
  echo "dd if=$1/target.rec of=$1/ID.DAT bs=$REC seek=$(($2 - 2)) count=1 conv=notrunc status=none" \
    "&& dd if=$1/last.rec of=$1/ID.DAT bs=$REC seek=$(($2 - 1)) count=1 conv=notrunc status=none"
}
restore() { sh -c "$(restore_cmd "$1" "$2")"; }

id_of() { printf 'AB%06d' "$1"; }  # the member ID of a record number above 0

rm -rf "$work"
mkdir -p "$work"
work="$(realpath "$work")"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
small="$work/small"
large="$work/large"
make_host "$small" $small_records
make_host "$large" $large_records
printf 'y\n' >"$work/yes"
yes_file="$work/yes"

erase_cmd() { echo "$1/mbzap $(id_of $(($2 - 2)))"; }
last_cmd() { echo "$1/mbzap /l"; }
dd_cmd() { echo "dd if=$1/patch.rec of=$1/ID.DAT bs=$REC seek=$(($2 - 2)) count=1 conv=notrunc,fsync status=none"; }

# --- the runs do what they should ------------------------------------------
# Level of a record as stored: bytes 287..288, unmasked when byte 1078 says so.
level_of() {  # folder recordNo
  local at=$(($2 * REC)) lo hi flag
  read -r lo hi < <(od -An -tu1 -j $((at + 287)) -N 2 "$1/ID.DAT")
  flag=$(od -An -tu1 -j $((at + 1078)) -N 1 "$1/ID.DAT" | tr -d ' ')
  if [ "$flag" != 0 ]; then lo=$((lo ^ 0xA5)) hi=$((hi ^ 0xA5)); fi
  echo $((lo | hi << 8))
}
check() {
  local dir=$1 records=$2 size
  size=$(stat -c %s "$dir/ID.DAT")
  $(erase_cmd "$dir" "$records") <"$yes_file" >/dev/null
  [ "$(level_of "$dir" $((records - 2)))" = 0 ] && [ "$(stat -c %s "$dir/ID.DAT")" = "$size" ] ||
    { echo "scale.sh: the erase in $dir did not erase the member" >&2; exit 1; }
  $(last_cmd "$dir") <"$yes_file" >/dev/null
  [ "$(stat -c %s "$dir/ID.DAT")" = $((size - REC)) ] ||
    { echo "scale.sh: /l in $dir did not remove the last record" >&2; exit 1; }
  restore "$dir" "$records"
  cmp -s <(tail -c $REC "$dir/ID.DAT") "$dir/last.rec" || { echo "scale.sh: restore failed" >&2; exit 1; }
}
check "$small" $small_records
check "$large" $large_records

echo "mbzap:   $mbzap ($(ldd "$mbzap" | grep -q 'libstdc++' && echo 'libstdc++ shared' || echo 'libstdc++ linked in'))"
echo "ID.DAT:  small $(stat -c %s "$small/ID.DAT") bytes ($small_records records)," \
  "large $(stat -c %s "$large/ID.DAT") bytes ($large_records records, $(du -k "$large/ID.DAT" | cut -f1) KiB on disk)"
echo "machine: $(nproc) cores, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%Y-%m-%dT%H:%MZ)"
echo

# --- time --------------------------------------------------------------------
# Standard input must carry the answer and hyperfine gives its commands none,
# so every command, dd too, runs as `sh -c 'exec ...'`, and `sh -c ''` is
# timed beside them and subtracted. (hyperfine's own shell correction is a
# mean of a few runs, made anew in every call: too noisy for a 5 % step.)
# Other work on the machine comes and goes, so the commands take turns: many
# short rounds of a few runs of each, in a new order every round, and the
# statistics are taken over the runs of all rounds together.
names=("sh" "erase small" "erase large" "/l small" "/l large" "dd small" "dd large")
declare -A cmd_of prep_of
for size in small large; do
  dir=$work/$size
  records=$([ $size = small ] && echo $small_records || echo $large_records)
  prep_of[erase $size]="sh -c '$(restore_cmd "$dir" "$records")'"
  prep_of[/l $size]=${prep_of[erase $size]}
  prep_of[dd $size]=${prep_of[erase $size]}
  cmd_of[erase $size]="sh -c 'exec $(erase_cmd "$dir" "$records") <$yes_file'"
  cmd_of[/l $size]="sh -c 'exec $(last_cmd "$dir") <$yes_file'"
  cmd_of[dd $size]="sh -c 'exec $(dd_cmd "$dir" "$records")'"
done
prep_of[sh]=${prep_of[erase small]}
cmd_of[sh]="sh -c ''"

per_round=$(((runs + rounds - 1) / rounds))
[ "$per_round" -ge 2 ] || per_round=2
for ((round = 1; round <= rounds; round++)); do
  order=("${names[@]}")
  for ((i = ${#order[@]} - 1; i > 0; i--)); do  # shuffled
    j=$((RANDOM % (i + 1)))
    x=${order[i]} order[i]=${order[j]} order[j]=$x
  done
  args=()
  for name in "${order[@]}"; do args+=(-n "$name" --prepare "${prep_of[$name]}" "${cmd_of[$name]}"); done
  hyperfine --style none -N --warmup 1 --runs "$per_round" --export-json "$work/times.$round.json" \
    "${args[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
done
restore "$small" $small_records
restore "$large" $large_records

# Per command: the median of its runs, in microseconds, less that of sh -c ''.
declare -A med t
while read -r name m; do med[${name//_/ }]=$m; done < <(medians 1e6 "$work"/times.*.json)
for name in "${names[@]}"; do
  t[$name]=$(awk -v a="${med[$name]}" -v b="${med[sh]}" 'BEGIN { printf "%.1f", a - b }')
done

missed="$work/missed"
: >"$missed"

echo "time: median microseconds per run of $((per_round * rounds)) runs each in $rounds rounds,"
echo "      less the median of sh -c '' (${med[sh]})"
printf '  %-6s %9s %9s %12s\n' "" "small" "large" "large/small"
for op in erase /l dd; do
  r=$(ratio "${t[$op large]}" "${t[$op small]}")
  mark="  (the same work twice: the noise of this run)"
  [ "$op" = dd ] || mark="  (target <= 1.05: $(verdict "$r" '<=' 1.05))"
  printf '  %-6s %9s %9s %12s%s\n' "$op" "${t[$op small]}" "${t[$op large]}" "$r" "$mark"
done
for size in small large; do
  for op in erase /l; do
    r=$(ratio "${t[$op $size]}" "${t[dd $size]}")
    printf '  %-12s %-8s %6s  (target <= 1.2: %s)\n' "$op $size" "$op/dd" "$r" "$(verdict "$r" '<=' 1.2)"
  done
done
echo

# --- bytes -------------------------------------------------------------------
# Every transfer on ID.DAT from a trace of the system calls (-y names the
# file behind each descriptor). Prints: calls, calls on ID.DAT, bytes read,
# bytes written, bytes read outside the record range [from, to), and any
# other access (truncation, mapping).
io_of() {  # from to command...
  local from=$1 to=$2 trace="$work/trace.txt"
  shift 2
  strace -qq -y -s 0 -o "$trace" "$@" <"$yes_file" >/dev/null 2>&1
  awk -v from="$from" -v to="$to" '
    /^\+\+\+|^---/ { next }
    { calls++ }
    index($0, "ID.DAT>") == 0 { next }
    {
      on++
      name = $0; sub(/\(.*/, "", name)
      fd = $0; sub(/^[a-z0-9_]+\(/, "", fd); sub(/<.*/, "", fd)
      ret = $0; sub(/.*\) = /, "", ret); split(ret, r, /[ <]/); ret = r[1] + 0
      args = $0; sub(/^[^(]*\(/, "", args); sub(/\) = [^)]*$/, "", args); n = split(args, a, ", ")
    }
    name == "openat" || name == "open" { pos[ret] = 0; next }
    name == "lseek" { pos[fd] = ret; next }
    name ~ /^dup/ { pos[ret] = pos[fd]; next }
    name == "read" || name == "readv" { at = pos[fd]; pos[fd] += ret; got(at, ret); next }
    name == "pread64" || name == "preadv" { got(a[n] + 0, ret); next }
    name == "write" || name == "writev" { pos[fd] += ret; put += ret; next }
    name == "pwrite64" || name == "pwritev" { put += ret; next }
    name == "ftruncate" { other = other " ftruncate(" a[2] ")"; next }
    name ~ /mmap|sendfile|copy_file_range|splice|fallocate/ { other = other " " name; next }
    function got(at, len,   lo, hi) {  # len bytes read at offset at
      got_bytes += len
      lo = at > from ? at : from; hi = at + len < to ? at + len : to
      outside += len - (hi > lo ? hi - lo : 0)
    }
    END { printf "%d %d %d %d %d%s\n", calls, on, got_bytes, put, outside, other == "" ? " -" : other }
  ' "$trace"
}

echo "ID.DAT traffic (strace -y): bytes read / written; reads outside the record touched"
printf '  %-12s %6s %8s %8s %8s %8s  %s\n' "" calls "ID.DAT" read written outside "other"
io_line() {  # label from to target-check command...
  local label=$1 from=$2 to=$3 kind=$4 calls on rd wr out other mark=""
  shift 4
  read -r calls on rd wr out other < <(io_of "$from" "$to" "$@")
  if [ "$kind" = erase ]; then
    mark="  (read <= 8192: $(verdict "$rd" '<=' 8192), written == 2048: $(verdict "$wr" '==' 2048)"
    mark+=", outside == 0: $(verdict "$out" '==' 0))"
  elif [ "$kind" = last ]; then
    mark="  (outside == 0: $(verdict "$out" '==' 0))"
  fi
  printf '  %-12s %6s %8s %8s %8s %8s  %s%s\n' "$label" "$calls" "$on" "$rd" "$wr" "$out" "$other" "$mark"
}
for size in small large; do
  dir=$work/$size
  records=$([ $size = small ] && echo $small_records || echo $large_records)
  target=$(((records - 2) * REC))
  last=$(((records - 1) * REC))
  io_line "erase $size" $target $((target + REC)) erase $(erase_cmd "$dir" "$records")
  restore "$dir" "$records"
  io_line "/l $size" $last $((last + REC)) last $(last_cmd "$dir")
  restore "$dir" "$records"
  io_line "dd $size" $target $((target + REC)) - $(dd_cmd "$dir" "$records")
  restore "$dir" "$records"
done
echo

# --- memory ------------------------------------------------------------------
# Peak resident set (GNU time's %M, KiB) over 21 runs each, on the large file.
samples=21
peak() {  # restore-folder records command...
  local dir=$1 records=$2 i
  shift 2
  for ((i = 0; i < samples; i++)); do
    restore "$dir" "$records"
    /usr/bin/time -f %M -o "$work/rss" "$@" <"$yes_file" >/dev/null 2>&1
    cat "$work/rss"
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%d %d %d\n", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
read -r dd_min dd_med dd_max < <(peak "$large" $large_records $(dd_cmd "$large" $large_records))
echo "peak resident memory (KiB, min / median / max of $samples runs)"
printf '  %-12s %6s %6s %6s\n' "dd large" "$dd_min" "$dd_med" "$dd_max"
for op in erase /l; do
  if [ "$op" = erase ]; then cmd=$(erase_cmd "$large" $large_records); else cmd=$(last_cmd "$large"); fi
  read -r lo med hi < <(peak "$large" $large_records $cmd)
  r=$(ratio "$med" "$dd_med")
  printf '  %-12s %6s %6s %6s   median/dd %s  (target <= 1.5: %s)\n' "$op large" "$lo" "$med" "$hi" "$r" \
    "$(verdict "$r" '<=' 1.5)"
done
restore "$large" $large_records
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
say_targets
