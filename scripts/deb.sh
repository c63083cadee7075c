#!/bin/sh
# Builds the Debian package in a build folder of its own, with the compiler and linker flags
# Debian builds its packages with, and prints the package's path: scripts/deb.sh [BUILD]
set -e
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-deb}
jobs=${JOBS:-$(nproc)}
unset MAKEFLAGS MFLAGS MAKELEVEL # a make that runs this does not hand its jobs down

if [ ! -f "$build/CMakeCache.txt" ]; then
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    # CMake reads CXXFLAGS and LDFLAGS when it first configures; CPPFLAGS it does not.
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
    LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
    export CXXFLAGS LDFLAGS
    cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j"$jobs" >/dev/null
rm -f "$build"/tessaglyph_*.deb
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! (cd "$build" && cpack -G DEB) >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
ls "$build"/tessaglyph_*.deb
