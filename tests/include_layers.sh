#!/usr/bin/env bash
# Checks that every include of the library points down its stack of modules:
# text < sys < time < config < member < front. A module may include itself
# and the modules below it, never one above. Below them all, the headers of
# the library as a whole (kx/version.h, kx/requirements.h), which include
# none of a module.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
order=(text sys time config member front)
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && echo "$i" && return; done; echo -1; }
bad=0
for module in "${order[@]}"; do
  mine=$(rank "$module")
  while IFS= read -r line; do
    file="${line%%:*}"
    grep -Eq '#include "kx/[a-z_]+\.h"' <<<"$line" && continue  # the library's own, below all
    target="$(sed -E 's@.*#include "kx/([a-z]+)/.*@\1@' <<<"$line")"
    theirs=$(rank "$target")
    if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$mine" ]; then
      echo "$file includes kx/$target, which is not below $module: ${line#*:}"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '#include "kx/' "$root/kx/$module" || true)
done
while IFS= read -r line; do
  echo "${line%%:*} is below every module, and includes one: ${line#*:}"
  bad=1
done < <(grep -n '#include "kx/[a-z]*/' "$root"/kx/*.h "$root"/kx/*.cpp 2>/dev/null || true)
exit "$bad"
