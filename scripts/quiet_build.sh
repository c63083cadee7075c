#!/bin/sh
# Builds in a CMake build folder and shows only what the compiler, the linker and CMake had
# to say: no progress lines, no "no work to do", no make "Entering directory" lines.
#   scripts/quiet_build.sh BUILD [TARGET...]     (JOBS=N: N jobs at once)
build=$1
shift
[ $# -gt 0 ] && set -- --target "$@"
[ -n "$JOBS" ] && set -- -j"$JOBS" "$@"
# Ninja's own quiet mode; make's progress lines ("[ 42%] Building ...") are taken out below.
if [ -f "$build/build.ninja" ]; then
    set -- "$@" -- --quiet
else
    set -- "$@" -- --no-print-directory
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
cmake --build "$build" "$@" >"$log" 2>&1 || status=$?
grep -v -E -e '^ninja: no work to do\.$' -e '^-- ' -e '^\[ *[0-9]+%\] ' \
    -e '^Consolidate compiler generated dependencies of target ' \
    -e '^Scanning dependencies of target ' "$log" >&2
exit $status
