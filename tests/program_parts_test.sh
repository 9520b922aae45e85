#!/usr/bin/env bash
# Checks with nm that mblist carries none of mbzap's own part (its command
# line and its member operations), and that mbzap, where nm finds them, does.
#
#   program_parts_test.sh MBZAP MBLIST
set -euo pipefail
mbzap="$1"
mblist="$2"
command -v nm >/dev/null || { echo "nm is not installed (Debian package binutils)"; exit 77; }

# Functions of mbzap's part alone (kx/front/mbzap/).
parts=('kx::runProgram(' 'kx::parseArguments(' 'kx::runOperation(')

mbzapSymbols="$(nm -C "$mbzap")"
mblistSymbols="$(nm -C "$mblist")"
faults=()
for part in "${parts[@]}"; do
  grep -qF "$part" <<<"$mbzapSymbols" || faults+=("mbzap has no $part: nm cannot tell")
  if grep -qF "$part" <<<"$mblistSymbols"; then faults+=("mblist carries $part"); fi
done
if [ "${#faults[@]}" -gt 0 ]; then printf '%s\n' "${faults[@]}"; exit 1; fi
echo "mblist carries none of ${parts[*]}"
