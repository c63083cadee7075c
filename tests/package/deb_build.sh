#!/bin/sh
# The deb_build test: make deb's script into the build folder, or, on a system without
# Debian's package tools (another distribution), a skip (status 77), a failure under CI.
#   tests/package/deb_build.sh DEB_SH OUT_DIR TOOL...
deb_sh=$1 out=$2
shift 2
missing=""
for tool in "$@"; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
    case "${CI:-}" in
    "" | 0 | [Ff][Aa][Ll][Ss][Ee]) ;;
    *)
        echo "the package check must run under CI; missing:$missing"
        exit 1
        ;;
    esac
    echo "no Debian package tools here, the package is not built; missing:$missing"
    exit 77
fi
exec "$deb_sh" "$out"
