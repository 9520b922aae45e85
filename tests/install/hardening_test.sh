#!/usr/bin/env bash
# Checks with readelf that a program is built hardened: a position-independent
# executable, bound at start-up (BIND_NOW) with its relocations then made
# read-only (GNU_RELRO), a stack protector, and with --fortified the C
# library's checked calls (__*_chk).
#
#   hardening_test.sh PROGRAM [--fortified]
set -euo pipefail
program="$1"
fortified="${2:-}"
command -v readelf >/dev/null || { echo "readelf is not installed (Debian package binutils)"; exit 77; }
[ -f "$program" ] || { echo "no $program"; exit 1; }

faults=()
readelf -hW "$program" | grep -Eq '^ *Type: +DYN ' || faults+=("not position-independent (ELF type is not DYN)")
dynamic="$(readelf -dW "$program")"
grep -Eq '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*\bNOW\b' <<<"$dynamic" || faults+=("no BIND_NOW (-z now)")
readelf -lW "$program" | grep -q 'GNU_RELRO' || faults+=("no GNU_RELRO segment (-z relro)")
symbols="$(readelf --dyn-syms -W "$program" | awk '{print $8}' | sed 's/@.*//' | sort -u)"
grep -qx '__stack_chk_fail' <<<"$symbols" || faults+=("no stack protector (__stack_chk_fail)")
checked="$(grep -E '^__[a-z0-9_]+_chk$' <<<"$symbols" | grep -vx '__stack_chk_fail' | tr '\n' ' ' || true)"
if [ "$fortified" = "--fortified" ] && [ -z "$checked" ]; then
  faults+=("no checked C library calls (__*_chk, -D_FORTIFY_SOURCE)")
fi

if [ "${#faults[@]}" -gt 0 ]; then
  echo "${program##*/} is not hardened:"; printf '  %s\n' "${faults[@]}"; exit 1
fi
echo "${program##*/}: PIE, BIND_NOW, GNU_RELRO, __stack_chk_fail${checked:+, checked calls: ${checked% }}"
