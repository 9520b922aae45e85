#!/usr/bin/env bash
# Checks that every include of the library points down its stack of modules:
# text < sys < time < config < member < front. A module may include itself
# and the modules below it, never one above.
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
order=(text sys time config member front)
rank() { local i; for i in "${!order[@]}"; do [ "${order[$i]}" = "$1" ] && echo "$i" && return; done; echo -1; }
bad=0
for module in "${order[@]}"; do
  mine=$(rank "$module")
  while IFS= read -r line; do
    file="${line%%:*}"
    target="$(sed -E 's@.*#include "kx/([a-z]+)/.*@\1@' <<<"$line")"
    theirs=$(rank "$target")
    if [ "$theirs" -lt 0 ] || [ "$theirs" -gt "$mine" ]; then
      echo "$file includes kx/$target, which is not below $module: ${line#*:}"
      bad=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cpp' '#include "kx/' "$root/kx/$module" || true)
done
exit "$bad"
