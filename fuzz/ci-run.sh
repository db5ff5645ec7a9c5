#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a short, bounded time (FUZZ_SECONDS, 20 by default).
# Exits non-zero when any target finds a crash; the input is kept in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-20}
cmake --preset fuzz -DQUORVANE_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz

failed=()
for target in archive comment banner keys editor; do
  log=build/fuzz/run_fuzz_$target.log
  if cmake --build --preset fuzz --target run_fuzz_$target >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs, no crash"
  else
    failed+=("$target")
    echo "fuzz $target: FAILED"
    grep -E -A30 'ERROR:|property failed' "$log" | head -60
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that found a crash: ${failed[*]}"
  exit 1
fi
