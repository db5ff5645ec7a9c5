#!/usr/bin/env bash
# Runs the built test tree with the outside tools hidden: PATH holds only what the suite may assume
# (Debian's essential packages but dpkg, python3, cmake and its ctest and cpack, make and the
# compilers), so zip, unzip, 7zz, bsdtar, ziptool, tmux, strace, groff, man, lintian, jar, clang
# and the X tools are all missing. Fails unless every test passed or was reported skipped; prints
# which were skipped.
#
#   tests/tools/without-tools.sh [BUILD_DIR [CTEST_ARGS...]]    BUILD_DIR defaults to build/test
#
# Needs a Debian system (dpkg-query names the essential packages' programs) and a built test tree.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=${1:-build/test}
shift || true
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "$0: no test tree in $build (build it first: cmake --workflow --preset test)" >&2
  exit 2
fi

# The release tree must have been configured with the full PATH: configured here, it would keep
# the links of the bare PATH below, which are gone once this script ends.
if [ ! -f build/release/CMakeCache.txt ]; then
  echo "$0: build/release is not configured (cmake --workflow --preset release, or the whole suite, first)" >&2
  exit 2
fi

bin=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$bin" "$log"' EXIT

# A program's link in the bare PATH, under the name it is called by (some look at argv[0]).
keep() {
  local path
  path=$(command -v "$1" 2>/dev/null) || return 0
  case "$path" in /*) ln -sf "$path" "$bin/$1" ;; esac
}

essential=$(dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" && $1 != "dpkg" { print $1 }')
# shellcheck disable=SC2086  # one package name a word
for file in $(dpkg-query -L $essential | grep -E '^(/usr)?/s?bin/[^/]+$'); do
  if [ -x "$file" ] && [ ! -d "$file" ]; then keep "$(basename "$file")"; fi
done
for tool in python3 cmake ctest cpack make gmake ninja c++ g++ gcc cc cpp as ld ld.bfd ld.gold ar ranlib nm \
  strip objcopy objdump readelf mount umount; do
  keep "$tool"
done
# The compiler the tree was configured with, under its own name (a versioned g++, say).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ -x "$compiler" ]; then ln -sf "$compiler" "$bin/$(basename "$compiler")"; fi
rm -f "$bin/dpkg"* "$bin/apt"*

for hidden in zip unzip 7zz bsdtar ziptool tmux groff man strace lintian clang clang++ java jar xterm Xvfb xdotool xwd; do
  if [ -e "$bin/$hidden" ]; then
    echo "$0: $hidden would stay on the bare PATH" >&2
    exit 2
  fi
done

echo "without the outside tools: PATH holds $(find "$bin" -mindepth 1 | wc -l) programs"
status=0
PATH=$bin ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" >"$log" 2>&1 || status=$?
sed -n '/tests passed/p; /^Total Test time/p' "$log"

echo
echo "skipped with the outside tools hidden:"
grep -E '\*\*\*Skipped|Skipped *\[' "$log" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/  \1/' | sort || echo "  (none)"
if [ "$status" -ne 0 ] || grep -qE '\*\*\*(Failed|Timeout|Exception|Not Run)' "$log"; then
  cat "$log"
  echo "$0: a test failed with the outside tools hidden" >&2
  exit 1
fi
echo "every test passed or was reported skipped"
