#!/usr/bin/env bash
# Fuzzes one target for a bounded time, starting from its committed seeds.
#
#   run_fuzzer.sh FUZZER SEED_FOLDER WORK_FOLDER SECONDS [LIBFUZZER_OPTION...]
#
# New inputs go to WORK_FOLDER/corpus (the committed seeds are only read),
# a crashing input to WORK_FOLDER/artifacts. Exits non-zero on a crash, a
# broken property, a leak or a time-out of one input.
set -euo pipefail

if [ "$#" -lt 4 ]; then
  echo "usage: $0 FUZZER SEED_FOLDER WORK_FOLDER SECONDS [LIBFUZZER_OPTION...]" >&2
  exit 2
fi
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4

mkdir -p "$work/corpus" "$work/artifacts"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" "$seeds" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$(basename "$fuzzer") failed; the input that shows it is in $work/artifacts:" >&2
  ls -l "$work/artifacts" >&2
  echo "commit it into $seeds as a regression case once the fault is fixed" >&2
fi
exit "$status"
