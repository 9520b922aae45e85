# Pieces the whole-process benchmarks share; sourced by scale.sh and
# list_scale.sh, each of which sets `script` (its name, for messages) first.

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
