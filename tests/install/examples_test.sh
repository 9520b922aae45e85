#!/usr/bin/env bash
# Installs the library into a scratch prefix, builds the programs of
# examples/ on it alone (through its CMake package, as a host developer
# does), and runs them on a sample host: the lister, the level change and
# its test with a failing disk. So the examples build and say what README
# says they say.
#
#   examples_test.sh BUILD SOURCE CMAKE CXX GENERATOR SAMPLE_HOST
#
# SAMPLE_HOST is the built make_sample_host, which makes the host folder.
set -euo pipefail
build="$1" source="$2" cmake="$3" cxx="$4" generator="$5" sample_host="$6"
command -v "$cmake" >/dev/null || { echo "$cmake is not installed"; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" --component development >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
"$cmake" -S "$source/examples" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the examples do not configure"; }
"$cmake" --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the examples do not build"; }

host="$work/host"
"$sample_host" "$host" 5 >/dev/null  # the SYSOP and the first four sign-ups
list() { "$work/build/list_members" "$host"; }

# The lister: one line a record; the SYSOP first, KATO as AB000004.
before="$(list)" || fail "list_members failed: $before"
[ "$(wc -l <<<"$before")" = 5 ] || fail "list_members listed: $before"
head -n 1 <<<"$before" | grep -q '^SYSOP    7 ' || fail "list_members does not list the SYSOP first: $before"
grep -qx 'AB000004 2 KATO' <<<"$before" || fail "list_members does not list KATO as AB000004: $before"

# The level change: told, on the disk, and nothing else changed.
out="$("$work/build/change_level" "$host" AB000004 5)" || fail "change_level failed: $out"
[ "$out" = "AB000004 2 -> 5" ] || fail "change_level said: $out"
after="$(list)"
[ "$after" = "${before/AB000004 2 KATO/AB000004 5 KATO}" ] || fail "after the change the list is: $after"
# Refusals: no level, no member, no member file; each changes nothing.
for args in "AB000004 9" "AB000009 3" "SYSOQ 3"; do
  # shellcheck disable=SC2086  # the arguments are words
  if err="$("$work/build/change_level" "$host" $args 2>&1)"; then fail "change_level $args was done: $err"; fi
  [ "$(list)" = "$after" ] || fail "change_level $args changed the file"
done
err="$("$work/build/change_level" "$host" AB000004 9 2>&1 || true)"
grep -qF 'not a level' <<<"$err" || fail "a level of 9 is refused as: $err"
mkdir "$work/empty" && cp "$host/KX.BIN" "$work/empty/"
if "$work/build/change_level" "$work/empty" AB000004 3 >/dev/null 2>&1; then fail "a host without ID.DAT was changed"; fi
[ ! -e "$work/empty/ID.DAT" ] || fail "change_level made an ID.DAT"

# The test of the level change with a failing disk.
out="$("$work/build/level_change_test")" || fail "level_change_test failed: $out"
echo "examples built on the installed library: $out"
