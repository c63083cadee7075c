#!/bin/sh
# Installs the Debian packages that one make target needs, only those missing, and says
# nothing when none is: scripts/deps.sh run|deb|format|test
set -e

# make run and make install: building and running the editor.
RUN_PKGS="g++ make cmake ninja-build pkg-config libsdl2-dev libx11-dev libxext-dev libx11-xcb-dev"
RUN_PKGS="$RUN_PKGS zlib1g-dev" # the terminal room: kitty images deflated

# make deb: the editor, and the tools that build its package (dpkg-buildflags and
# dpkg-shlibdeps; file, which CPack uses to find the programs).
DEB_PKGS="$RUN_PKGS dpkg-dev file"

# make format.
FORMAT_PKGS="clang-format git"

# make test, and the fuzzer and the benchmarks: everything above, and what the tests use.
TEST_PKGS="$DEB_PKGS $FORMAT_PKGS libgtest-dev"
TEST_PKGS="$TEST_PKGS clang libclang-rt-14-dev"                 # make fuzz: libFuzzer
TEST_PKGS="$TEST_PKGS libbenchmark-dev libxtst-dev libxdamage-dev" # make bench, bench-launch
TEST_PKGS="$TEST_PKGS xvfb xdotool imagemagick"                   # end to end: X server, keys, grabs
TEST_PKGS="$TEST_PKGS weston xterm kitty tmux" # end to end: SDL under Wayland, terminals (tmux reads them)
TEST_PKGS="$TEST_PKGS lintian desktop-file-utils mandoc man-db librsvg2-bin" # the package check

# The editor's own lists without the packages Debian recommends beside them (codecs, fonts,
# manual pages: on a bare system, 60 packages and 70 MB that the editor never uses).
light=--no-install-recommends
case "$1" in
run) pkgs=$RUN_PKGS ;;
deb) pkgs=$DEB_PKGS ;;
format) pkgs=$FORMAT_PKGS ;;
test) pkgs=$TEST_PKGS light="" ;;
*)
    echo "usage: scripts/deps.sh run|deb|format|test" >&2
    exit 2
    ;;
esac

# One dpkg-query for all of them: a package counts only when it is fully installed.
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $pkgs 2>/dev/null |
    awk '$1 == "ii" { print $2 }') || true
missing=""
for p in $pkgs; do
    case " $(echo $installed) " in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
    esac
done
[ -z "$missing" ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "tessaglyph: these Debian packages are missing:$missing; install them as root" >&2
        exit 1
    fi
    SUDO=sudo
fi
echo "Installing the Debian packages that make $1 needs:$missing" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $SUDO apt-get update -qq && $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $light $missing; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "tessaglyph: installing the packages failed" >&2
    exit 1
fi
