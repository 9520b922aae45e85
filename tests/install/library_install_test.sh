#!/usr/bin/env bash
# Installs a build into a scratch prefix, one component at a time, checks
# what each component holds, and builds a program on the installed library
# both ways a user would: through the CMake package kx (kx::kx) and through
# pkg-config (kx.pc). Both builds of the program must run.
#
#   library_install_test.sh BUILD SOURCE VERSION CMAKE CXX GENERATOR LIBDIR PROGRAMS PAGES
#
# PROGRAMS and PAGES are space-separated lists: the programs and the manual
# pages that the programs component installs.
set -euo pipefail
build="$1" source="$2" version="$3" cmake="$4" cxx="$5" generator="$6" libdir="$7"
read -r -a programs <<<"$8"
read -r -a pages <<<"$9"
for tool in "$cmake" "$cxx" pkg-config readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
installed() { (cd "$1" && find . -type f -o -type l) | sed 's@^\./@@' | sort; }
same_list() {  # what, expected, actual
  [ "$2" = "$3" ] || { echo "$1 differs (< expected, > installed):"; diff <(echo "$2") <(echo "$3"); exit 1; }
}

# The programs, stripped, with their pages; nothing of the library.
progs="$work/programs"
"$cmake" --install "$build" --prefix "$progs" --component programs --strip >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
# Installed by component, each brings its package's papers.
papers() { for file in copyright changelog.Debian.gz; do echo "share/doc/$1/$file"; done; echo "share/lintian/overrides/$1"; }
expected="$(
  for p in "${programs[@]}"; do echo "bin/$p"; done
  for page in "${pages[@]}"; do echo "share/man/man${page##*.}/${page##*/}.gz"; done
  papers mbzap
)"
same_list "the programs component" "$(sort <<<"$expected")" "$(installed "$progs")"
for p in "${programs[@]}"; do
  sections="$(readelf -SW "$progs/bin/$p")"
  if grep -Eq '\.symtab|\.debug_' <<<"$sections"; then
    fail "bin/$p is not stripped by --strip: $(grep -Eo '\.(symtab|debug_[a-z]+)' <<<"$sections" | tr '\n' ' ')"
  fi
done

# The development files: the headers of the library's modules (no front
# end, no test headers, no sources), the library, its CMake package, kx.pc.
dev="$work/dev"
"$cmake" --install "$build" --prefix "$dev" --component development >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }
expected="$(
  for module in text sys time config member; do
    for header in "$source/kx/$module"/*.h; do
      case "$header" in *_test.h) ;; *) echo "include/kx/$module/${header##*/}" ;; esac
    done
  done
  echo "include/kx/version.h"
  echo "include/kx/requirements.h"
  echo "$libdir/libkx.a"
  for file in kxConfig kxConfigVersion kxTargets kxTargets-CONFIG; do echo "$libdir/cmake/kx/$file.cmake"; done
  echo "$libdir/pkgconfig/kx.pc"
  papers libkx-dev
)"
actual="$(installed "$dev" | sed -E 's@/kxTargets-[a-z]+\.cmake$@/kxTargets-CONFIG.cmake@')"
same_list "the development component" "$(sort <<<"$expected")" "$(sort <<<"$actual")"

# Every installed header compiles on its own with only the installed
# include folder: none needs a file that stayed behind, or another header
# included before it.
(cd "$dev/include" && find kx -name '*.h' | sort) >"$work/headers"
export cxx dev work
xargs -P "$(nproc)" -n 1 bash -c '
  log="$work/header-${1//\//_}.log"
  printf "#include <%s>\n" "$1" |
    "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$dev/include" -x c++ - 2>"$log" ||
    { echo "<$1> alone:"; cat "$log"; exit 1; }' _ <"$work/headers" || exit 1

# What the library requires is checked by each header: a program built
# before C++20, or in libstdc++'s debug mode (whose containers are laid out
# otherwise than the library's), is refused at its build, with the reason.
xargs -P "$(nproc)" -n 1 bash -c '
  for build in "-std=c++17:wants C++20" "-std=c++20 -D_GLIBCXX_DEBUG:normal mode"; do
    flags="${build%%:*}" reason="${build#*:}"
    log="$work/refused-${1//\//_}.log"
    # shellcheck disable=SC2086  # the flags are words
    if printf "#include <%s>\n" "$1" | "$cxx" $flags -fsyntax-only -I"$dev/include" -x c++ - 2>"$log"; then
      echo "<$1> builds with $flags"; exit 1
    fi
    grep -qF "$reason" "$log" || { echo "<$1> with $flags fails, but not for its requirement:"; cat "$log"; exit 1; }
  done' _ <"$work/headers" || exit 1

# The program through the CMake package, with the version asked that the
# build has; the next minor version is refused (before 1.0 it may break).
consumer="$source/tests/install/consumer"
"$cmake" -S "$consumer" -B "$work/cmake-build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$dev" -DKX_VERSION="$version" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "find_package(kx $version CONFIG) failed"; }
grep -qxF -- "-- kx $version from $dev/$libdir/cmake/kx" "$work/configure.log" ||
  { cat "$work/configure.log"; fail "kx $version was not found in $dev"; }
"$cmake" --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
out="$("$work/cmake-build/kx_consumer")" || fail "the program built with CMake failed: $out"
[ "$out" = "AB000001 First Member" ] || fail "the program built with CMake said: $out"
next="${version%%.*}.$(( $(cut -d. -f2 <<<"$version.0") + 1 ))"
if "$cmake" -S "$consumer" -B "$work/cmake-next" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
     -DCMAKE_PREFIX_PATH="$dev" -DKX_VERSION="$next" >"$work/configure.log" 2>&1; then
  fail "find_package(kx $next CONFIG) took version $version"
fi

# The program through pkg-config.
export PKG_CONFIG_PATH="$dev/$libdir/pkgconfig"
[ "$(pkg-config --modversion kx)" = "$version" ] || fail "kx.pc has version $(pkg-config --modversion kx)"
flags="$(pkg-config --cflags --libs kx)"
for flag in "-I$dev/include" "-L$dev/$libdir" "-lkx"; do
  grep -qwF -- "$flag" <<<"$flags" || fail "pkg-config --cflags --libs kx lacks $flag: $flags"
done
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++20 "$consumer/main.cpp" $flags -o "$work/pc_consumer" 2>"$work/build.log" ||
  { cat "$work/build.log"; fail "the program does not build with: $flags"; }
out="$("$work/pc_consumer")" || fail "the program built with pkg-config failed: $out"
[ "$out" = "AB000001 First Member" ] || fail "the program built with pkg-config said: $out"

# The version: the headers' and the built library's are the package's.
cat >"$work/version.cpp" <<'EOF'
#include <kx/version.h>

#include <cstdio>

int main() {
  std::printf("%s %d %s %d\n", kx::kVersionText, kx::kVersionNumber, kx::libraryVersion(),
              kx::libraryVersionNumber());
}
EOF
# shellcheck disable=SC2086  # the flags are words
"$cxx" -std=c++20 "$work/version.cpp" $flags -o "$work/version" 2>"$work/build.log" ||
  { cat "$work/build.log"; fail "a program asking the version does not build"; }
IFS=. read -r major minor patch _ <<<"$version.0.0"
number=$(( major * 10000 + minor * 100 + ${patch:-0} ))
said="$("$work/version")"
[ "$said" = "$version $number $version $number" ] || fail "the version is told as: $said (want $version $number)"

echo "installed $(wc -l <"$work/headers") headers, libkx.a, kx::kx $version and kx.pc;" \
     "a program built on them with CMake and with pkg-config runs"
