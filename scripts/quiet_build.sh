#!/bin/sh
# Builds in a Ninja build folder and shows only what the compiler, the linker and CMake had
# to say: no progress lines, no "no work to do". scripts/quiet_build.sh BUILD [TARGET...]
build=$1
shift
[ $# -gt 0 ] && set -- --target "$@"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
cmake --build "$build" "$@" -- --quiet >"$log" 2>&1 || status=$?
grep -v -e '^ninja: no work to do\.$' -e '^-- ' "$log" >&2
exit $status
