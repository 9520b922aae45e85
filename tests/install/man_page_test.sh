#!/usr/bin/env bash
# The manual page renders through man without a warning and has its
# sections and the start of its NAME line.
#   man_page_test.sh PAGE NAME-LINE-START
set -euo pipefail
page="$1"
name_line="$2"
command -v man >/dev/null || { echo "man is not installed (Debian package man-db)"; exit 77; }

err="$(mktemp)"
trap 'rm -f "$err"' EXIT
shown="$(MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$err")"
if [ -s "$err" ]; then
  echo "man warned:"; cat "$err"; exit 1
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -q "^$section\$" <<<"$shown" || { echo "no section $section in:"; echo "$shown"; exit 1; }
done
grep -qF "$name_line" <<<"$shown" || { echo "no NAME line beginning: $name_line"; exit 1; }
echo "man page renders: $(wc -l <<<"$shown") lines"
