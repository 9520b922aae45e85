#!/usr/bin/env bash
# Runs tools/sample_run.sh, the README's first command, on the programs of a
# build, under the C locale and under a UTF-8 one, in a scratch folder; each
# run must show the jobs' Japanese texts readable (converted once, never
# twice) and end as the README says.
#
#   sample_run_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
faults=()
for locale in C C.UTF-8; do
  if ! out="$(LC_ALL="$locale" LANG= BUILD_DIR="$build_dir" SAMPLE_DIR="$scratch/sample" \
    bash "$source_dir/tools/sample_run.sh" 2>&1)"; then
    faults+=("$locale: sample_run.sh failed")
  fi
  # What the jobs say, as the terminal shows it after the conversion.
  for text in 'iconv:' 'illegal input'; do
    if grep -qF "$text" <<<"$out"; then faults+=("$locale: the output shows \"$text\""); fi
  done
  for text in 'のＩＤデータを抹消していいですか (y/[n])>' '拒否 0 件' \
    'のＩＤデータを物理的に削除しました' 'AB000002 すずき のＩＤデータを抹消していいですか (y/[n])>中止します' \
    'のＩＤデータを元に戻しました'; do
    grep -qF "$text" <<<"$out" || faults+=("$locale: the output lacks \"$text\"")
  done
done
if [ "${#faults[@]}" -gt 0 ]; then
  printf '%s\n' "${faults[@]}"
  printf '%s\n' "$out" | tail -n 40
  exit 1
fi
echo "sample_run.sh shows its jobs readable under C and C.UTF-8"
