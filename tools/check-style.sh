#!/usr/bin/env bash
# The style gate: clang-format (.clang-format) over every source of src/, tests/, fuzz/ and bench/,
# and clang-tidy (.clang-tidy, tests/.clang-tidy) over every source of the test build's compile
# database. Exits non-zero on any finding; prints what it found and how long each part took.
#
#   tools/check-style.sh          check only
#   tools/check-style.sh --fix    lay out the sources as .clang-format has them first, then check
#
# Needs clang-format and clang-tidy (Debian: clang-format, clang-tidy) and the test build's
# configuration, which it makes when absent (`cmake --preset test`; nothing is compiled).
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
  --fix) fix=true ;;
  "") ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

jobs=$(nproc)
failed=0
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# The sources clang-format owns. NUL-separated: names are passed through unchanged.
sources() { find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z; }

start=$(now)
if $fix; then
  sources | xargs -0 -P "$jobs" -n 8 clang-format -i
fi
if format_out=$(sources | xargs -0 -P "$jobs" -n 8 clang-format --dry-run --Werror 2>&1); then
  echo "clang-format: clean ($(took "$start"))"
else
  failed=1
  printf '%s\n' "$format_out" | head -200
  count=$(printf '%s\n' "$format_out" | grep -c 'error: code should be clang-formatted' || true)
  echo "clang-format: $count lines laid out otherwise than .clang-format has them ($(took "$start"));"
  echo "  tools/check-style.sh --fix lays them out"
fi

# clang-tidy reads the flags each file is built with from a compile database: the test build's for
# src/ and tests/, the fuzz build's (clang) for fuzz/. Either is configured when absent; nothing is
# compiled for it. bench/ is built by bench/run.py alone and is left to clang-format.
if [ ! -f build/test/compile_commands.json ]; then
  cmake --preset test >/dev/null
fi
if [ ! -f build/fuzz/compile_commands.json ] && command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
fi
start=$(now)
# Lines of "build directory<TAB>source".
files=$(python3 - <<'EOF'
import json, os, sys
root = os.getcwd()
seen = set()  # a source linked into several programs stands once
for build, folders in (("build/test", ("src/", "tests/")), ("build/fuzz", ("fuzz/",))):
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print("no " + database + ": " + " ".join(folders) + " left out", file=sys.stderr)
        continue
    for entry in json.load(open(database)):
        path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
        if path.startswith(folders) and path not in seen:
            seen.add(path)
            print(build + "\t" + path)
EOF
)
if [ -z "$files" ]; then
  echo "clang-tidy: no sources in the compile databases" >&2
  exit 1
fi
# Each file's diagnostics go to a file of their own, so that parallel runs do not interleave; the
# compiler's count of the warnings it suppressed in headers that are not ours is left out.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export work
tidy_status=0
printf '%s\n' "$files" | tr '\t' '\n' | xargs -P "$jobs" -n 2 sh -c \
  'clang-tidy -p "$1" --quiet "$2" >"$work/$(printf %s "$2" | tr / _).log" 2>&1' _ || tidy_status=$?
tidy_out=$(cat "$work"/*.log | grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true)
count=$(printf '%s\n' "$files" | wc -l)
if [ "$tidy_status" -eq 0 ]; then
  echo "clang-tidy: clean, $count files ($(took "$start"))"
else
  failed=1
  # A finding in a header comes once for each file that includes it: each is shown once.
  printf '%s\n' "$tidy_out" | awk '/:[0-9]+:[0-9]+: (warning|error):/ { skip = seen[$0]++ } !skip'
  findings=$(printf '%s\n' "$tidy_out" | grep -E ':[0-9]+:[0-9]+: (warning|error):' | sort -u | wc -l)
  echo "clang-tidy: $findings findings in $count files ($(took "$start"))"
fi

exit $failed
