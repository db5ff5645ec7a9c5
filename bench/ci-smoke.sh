#!/usr/bin/env bash
# CI: the benchmark run once on tiny sizes, to prove that it still builds, times, checks and
# writes its table. Its figures say nothing; nothing here judges a timing.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/run.py --size tiny --work "$work"
