#!/bin/sh
# Runs the Windows tests several times in a row, each time on a wine prefix
# made afresh, to show that the first use of a new prefix is reliable.
# With --build each round also relinks kx_tests.exe, so that the test
# listing at build time makes the prefix, as on a clean clone; without it
# the tests started in parallel by ctest make it.
#   tools/fresh_wine_runs.sh [RUNS] [--build]   (after one windows build)
set -u
cd "$(dirname "$0")/.." || exit 1
runs=${1:-6}
build=${2:-}
dir=build/windows
[ -x "$dir/wine_run.sh" ] || { echo "build the windows preset first" >&2; exit 1; }
server=$(sed -n 's/^KX_WINESERVER:FILEPATH=//p' "$dir/CMakeCache.txt")
passed=0
i=1
while [ "$i" -le "$runs" ]; do
  # The prefix goes only once its own wine server has ended.
  [ -d "$dir/wine" ] && WINEPREFIX="$PWD/$dir/wine" "$server" -w
  rm -rf "$dir/wine" "$dir/wine.lock" "$dir/wine.log"
  log="$dir/fresh_run_$i.log"
  ok=yes
  : >"$log"
  if [ "$build" = --build ]; then
    rm -f "$dir/kx_tests.exe" "$dir/kx_tests[1]_tests.cmake"
    cmake --build --preset windows >>"$log" 2>&1 || ok=no
  fi
  [ "$ok" = yes ] && { ctest --preset windows >>"$log" 2>&1 || ok=no; }
  if [ "$ok" = yes ]; then
    passed=$((passed + 1))
  fi
  echo "run $i: $ok ($(grep -a 'tests passed' "$log" | tail -n 1))"
  i=$((i + 1))
done
echo "$passed of $runs fresh runs passed"
[ "$passed" -eq "$runs" ]
