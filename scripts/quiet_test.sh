#!/bin/sh
# Runs a build folder's tests with one line per finished test, the whole output of each one
# that fails, and ctest's summary, which lists the failures again at the end.
#   scripts/quiet_test.sh BUILD [CTEST_ARGS...]     (JOBS=N: N tests at once)
build=$1
shift
status_file=$(mktemp)
trap 'rm -f "$status_file"' EXIT
{
    ctest --test-dir "$build" --output-on-failure -j"${JOBS:-$(nproc)}" "$@" 2>&1
    echo $? >"$status_file"
} | grep --line-buffered -v -E -e '^ +Start +[0-9]+: ' \
    -e '^Internal ctest changing into directory: '
exit "$(cat "$status_file")"
