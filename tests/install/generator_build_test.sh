#!/usr/bin/env bash
# Builds the tree afresh with the other of CMake's two usual generators
# (Unix Makefiles when this build uses Ninja, else Ninja), without the tests,
# installs it into a scratch prefix and runs the installed programs: a plain
# `cmake -B build && cmake --build build`, as a packager or an IDE makes it,
# must build what the presets build. (Make, unlike Ninja, makes no folder
# for a command's output by itself.)
#
#   generator_build_test.sh SOURCE CMAKE CXX GENERATOR PROGRAMS PAGES
#
# PROGRAMS and PAGES are space-separated lists: the programs and the manual
# pages that the build installs.
set -euo pipefail
source="$1" cmake="$2" cxx="$3" generator="$4"
read -r -a programs <<<"$5"
read -r -a pages <<<"$6"
case "$generator" in
  Ninja) other="Unix Makefiles" tool=make ;;
  *) other=Ninja tool=ninja ;;
esac
for t in "$cmake" "$cxx" "$tool"; do
  command -v "$t" >/dev/null || { echo "$t is not installed"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
log="$work/log"
run() { "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }; }

run "$cmake" -S "$source" -B "$work/build" -G "$other" -DCMAKE_CXX_COMPILER="$cxx" -DKX_BUILD_TESTS=OFF
run "$cmake" --build "$work/build" --parallel 4
run "$cmake" --install "$work/build" --prefix "$work/prefix"
for p in "${programs[@]}"; do
  [ -x "$work/prefix/bin/$p" ] || fail "$other: bin/$p was not installed"
  "$work/prefix/bin/$p" --version | grep -q "^$p " || fail "$other: bin/$p --version does not answer"
done
for page in "${pages[@]}"; do
  [ -f "$work/prefix/share/man/man${page##*.}/${page##*/}.gz" ] ||
    fail "$other: the manual page ${page##*/}.gz was not installed"
done
echo "$other: built, installed and run"
