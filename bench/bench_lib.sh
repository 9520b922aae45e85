# Pieces the whole-process benchmarks share; sourced by scale.sh,
# list_scale.sh, batch_scale.sh and purge_scale.sh, each of which sets
# `script` (its name, for messages) first.

# need_tools COMMAND=PACKAGE...: installs the Debian packages of the commands
# that are missing when we may (root and apt-get), else says which and exits.
need_tools() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%=*}" >/dev/null 2>&1 || missing+=("${pair#*=}")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
    echo "installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null ||
      { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null; }
  else
    echo "$script: missing tools; install them with: apt-get install ${missing[*]}" >&2
    exit 2
  fi
}

# need_built FILE...: the programs of the bench build the run measures.
need_built() {
  local f
  for f in "$@"; do
    [ -x "$f" ] || { echo "$script: $f not built; run: cmake --workflow --preset bench" >&2; exit 2; }
  done
}

# medians SCALE FILE...: from hyperfine's JSON exports FILE..., each
# command's median over all its runs, in seconds times SCALE (1e3 for
# milliseconds, 1e6 for microseconds): one line "NAME MEDIAN" per command,
# the blanks of NAME written as _.
medians() {
  local scale=$1
  shift
  awk -v scale="$scale" '
  /"command":/ { c = $0; sub(/^[^:]*: *"/, "", c); sub(/",? *$/, "", c); gsub(/ /, "_", c) }
  /"times": \[/ { inTimes = 1; next }
  inTimes && /\]/ { inTimes = 0 }
  inTimes { v = $1; sub(/,$/, "", v); t[c, ++n[c]] = v * scale }
  END {
    for (c in n) {
      m = n[c]
      for (i = 1; i <= m; i++) a[i] = t[c, i]
      for (gap = int(m / 2); gap > 0; gap = int(gap / 2))  # shell sort
        for (i = gap + 1; i <= m; i++) {
          x = a[i]
          for (j = i; j > gap && a[j - gap] > x; j -= gap) a[j] = a[j - gap]
          a[j] = x
        }
      printf "%s %.1f\n", c, m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
    }
  }' "$@"
}

# now: nanoseconds, for a command timed by the shell that runs it.
now() { date +%s%N; }
# median NUMBER...: the middle one (the lower middle of an even count).
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# Targets. Checks run in command substitutions, so a miss is kept in the file
# $missed (set by the script), not in a variable.
verdict() {  # value op limit
  if awk -v v="$1" -v l="$3" "BEGIN { exit !(v $2 l) }"; then echo "ok"; else echo x >>"$missed"; echo "MISSED"; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
# The last line of a run: whether every target was met.
say_targets() {
  local failed
  failed=$(wc -l <"$missed")
  if [ "$failed" -eq 0 ]; then echo "all targets met"; else echo "targets missed: $failed"; fi
}

# write_member_file FILE RECORDS: an ID.DAT of RECORDS records, every byte
# written (no hole). Each record has its number, a handle of its own (ASCII,
# hiragana and katakana by turns), level 2 (every 10th erased), a creation
# time, and every other record is stored masked as the host stores it.
write_member_file() {
  perl -e '
    my ($records) = @ARGV;
    my $mask = (chr(0xA5) x 1024) . (chr(0) x 1024);
    my @kana = ("\x82\xE2\x82\xDC\x82\xBE", "\x83\x5C\x83\x74\x83\x67", "\x95\x5C\x8E\xA6");
    my $block = "";
    for my $n (0 .. $records - 1) {
      my $handle = $n % 4 == 3 ? sprintf("%s%06d", $kana[$n % 3], $n % 1000000)
                               : sprintf("MEMBER%06d", $n % 1000000);
      my $r = pack("l<", $n) . pack("a19", $handle) . ("\0" x (275 - 23))
            . pack("l<l<l<", 803608867 + $n, 803608867, 803608867)
            . pack("s<", $n % 10 == 0 ? 0 : 2);
      $r .= "\0" x (1078 - length $r);
      $r .= pack("C", $n % 2);
      $r .= "\0" x (2048 - length $r);
      $r ^= $mask if $n % 2;
      $block .= $r;
      if (length $block >= (1 << 22)) { print $block; $block = ""; }
    }
    print $block;
  ' "$2" >"$1"
}

# big_host: the host of the batch benchmarks in the folder $work (made anew,
# removed at the end unless KEEP=1): $work/host with KX.BIN from
# $make_host (SYSOP, GUEST, prefix AB), a link to $mbzap, and an ID.DAT of
# 1 GiB, every byte written. Sets work (made absolute), host, records and size.
big_host() {
  records=$(((1 << 30) / REC))  # 1 GiB
  rm -rf "$work"
  mkdir -p "$work"
  work="$(realpath "$work")"
  [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
  host="$work/host"
  mkdir -p "$host"
  "$make_host" "$host" >/dev/null  # its ID.DAT is replaced
  ln -sf "$mbzap" "$host/mbzap"
  write_member_file "$host/ID.DAT" "$records"
  size=$(stat -c %s "$host/ID.DAT")
  [ "$size" -eq $((records * REC)) ] || { echo "$script: ID.DAT is $size bytes" >&2; exit 1; }
}
