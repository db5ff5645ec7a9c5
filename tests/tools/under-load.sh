#!/usr/bin/env bash
# Runs the built test tree N times in a row at -j$(nproc) while another process keeps every core
# busy, as CI's machine is, then prints each test that failed with the number of rounds it failed
# in. A test that waits for a time where it should wait for a condition shows up here.
#
#   tests/tools/under-load.sh [ROUNDS [BUILD_DIR [CTEST_ARGS...]]]   ROUNDS defaults to 20,
#                                                                    BUILD_DIR to build/test
#
# Exits 0 when no round failed a test, 1 otherwise. Needs a built test tree (cmake --workflow
# --preset test). Each round's ctest output stays in the log folder it names, for the failures.
set -euo pipefail
cd "$(dirname "$0")/../.."

rounds=${1:-20}
build=${2:-build/test}
shift 2 || shift $# || true
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: no test tree in $build (build it first: cmake --workflow --preset test)" >&2
  exit 2
fi
jobs=$(nproc)
logs=$(mktemp -d "${TMPDIR:-/tmp}/under-load.XXXXXX")

# One spinning shell a core, at the suite's own priority, ended however this script ends.
spinners=()
for ((i = 0; i < jobs; i++)); do
  (while :; do :; done) &
  spinners+=($!)
done
trap 'kill "${spinners[@]}" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

echo "$rounds rounds of the suite at -j$jobs, $jobs cores kept busy; logs in $logs"
declare -A failed=()
bad_rounds=0
for ((round = 1; round <= rounds; round++)); do
  log="$logs/round-$round.log"
  start=$SECONDS
  status=0
  ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1 || status=$?
  names=$(awk '/^The following tests FAILED:/ { listed = 1; next }
               listed && $2 == "-" { print $3 }' "$log" | sort -u)
  if [ "$status" -ne 0 ] && [ -z "$names" ]; then
    names="(ctest itself, status $status)"
  fi
  summary=$(sed -n 's/^\([0-9]*% tests passed.*\)$/\1/p' "$log")
  echo "round $round: ${summary:-no summary} in $((SECONDS - start)) s"
  if [ -n "$names" ]; then
    bad_rounds=$((bad_rounds + 1))
    while IFS= read -r name; do
      echo "  failed: $name"
      failed[$name]=$((${failed[$name]:-0} + 1))
    done <<<"$names"
  fi
done

echo
if [ "$bad_rounds" -eq 0 ]; then
  echo "no test failed in $rounds rounds"
  exit 0
fi
echo "$bad_rounds of $rounds rounds failed a test:"
for name in "${!failed[@]}"; do
  printf '%4d of %d  %s\n' "${failed[$name]}" "$rounds" "$name"
done | sort -rn
exit 1
