#!/usr/bin/env bash
# Makes the Debian packages of a build and passes them through lintian: no
# error and no warning (the packages' overrides say why they are there).
# Information tags are shown, not counted.
set -euo pipefail
build="$1"
for tool in cpack lintian; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/out/*.deb)
set +e
# (--show-overrides would count the overridden warnings as found.)
lintian --fail-on error,warning --display-info "${debs[@]}" >"$work/lintian.log" 2>&1
status=$?
set -e
# lintian warns when run as root; that is no finding on the packages.
grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" || true
[ "$status" -eq 0 ] || { echo "lintian found errors or warnings (status $status)"; exit 1; }
echo "lintian: no error, no warning in ${debs[*]##*/}"
