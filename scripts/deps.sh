#!/bin/sh
# Checks that what one make target builds and runs with is on this machine: the pkg-config
# modules and the commands the build and the tests use. Says and does nothing when all of it
# is there. When something is missing: with apt-get, installs the Debian packages that bring
# it (through sudo when not root); without apt-get, or with --check, names what is missing
# and the Debian package that has it, and stops with status 1.
#   scripts/deps.sh [--check] run|deb|format|test [TARGET]
# (TARGET: the make target named in the messages, when it is not the list's own: install)
# TG_DEPS=no skips the check entirely (packagers, other distributions).
set -e

# What the build needs, one line each: the group, the kind (module: a pkg-config module;
# command: a program on the PATH; clang-lib: a file clang++ finds in its own folders; file: a
# file a package installs), its
# name, the Debian package that brings it, and "optional" for what the build does without
# (installed along with the rest, never asked for on its own).
# The groups: run (make run and make install: building and running the editor), deb (make
# deb: the package's tools), format (make format), test (make test, make bench, make fuzz,
# make soak: what the tests use). A target checks its own group and those it builds on:
# run: run; deb: run, deb; format: format; test: all four.
TABLE='
run    command    g++                    g++
run    command    make                   make
run    command    cmake                  cmake
run    command    ninja                  ninja-build           # make run builds with Ninja
run    command    pkg-config             pkg-config
run    module     sdl2                   libsdl2-dev           # the SDL window
run    module     x11                    libx11-dev            # the X11 window
run    module     xext                   libxext-dev           # the X11 window: MIT-SHM
run    module     x11-xcb                libx11-xcb-dev        # the X11 window
run    module     xcb                    libxcb1-dev           # the X11 window
run    module     zlib                   zlib1g-dev            # the terminal: kitty images deflated
run    module     libpng                 libpng-dev            # the file support: PNG
run    module     wayland-client         libwayland-dev        # the Wayland window
run    module     xkbcommon              libxkbcommon-dev      # the Wayland window: keys
run    module     wayland-protocols      wayland-protocols     # the Wayland window
run    command    wayland-scanner        libwayland-bin        # the Wayland window
run    module     libdecor-0             libdecor-0-dev  optional # the Wayland window: its frame
deb    command    dpkg-buildflags        dpkg-dev              # the hardening flags
deb    command    dpkg-shlibdeps         dpkg-dev              # the Depends field
deb    command    file                   file                  # CPack finds the programs by it
format command    clang-format           clang-format
format command    git                    git
test   module     gtest                  libgtest-dev
test   command    clang++                clang                 # make fuzz
test   clang-lib  libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev optional # make fuzz: libFuzzer (its name on x86_64 with clang 14)
test   module     benchmark              libbenchmark-dev      # make bench
test   module     xtst                   libxtst-dev           # benchmarks, end to end: keys
test   module     xdamage                libxdamage-dev        # benchmarks: damage notices
test   command    Xvfb                   xvfb                  # end to end: the X server
test   command    xdotool                xdotool               # end to end: keys
test   command    convert                imagemagick           # end to end: screenshots
test   command    import                 imagemagick           # end to end: screenshots
test   command    weston                 weston                # end to end: SDL under Wayland
test   command    xterm                  xterm                 # end to end: terminals
test   command    kitty                  kitty                 # end to end: terminals
test   command    mlterm                 mlterm                # end to end: terminals
test   command    foot                   foot                  # end to end: terminals (under weston)
test   command    konsole                konsole               # end to end: terminals (188 packages, 40 MB, about 30 s)
test   command    tmux                   tmux                  # end to end: terminals read back
test   command    dpkg-deb               dpkg                  # the package check
test   command    lintian                lintian               # the package check
test   command    desktop-file-validate  desktop-file-utils    # the package check
test   command    mandoc                 mandoc                # the package check
test   command    setpriv                util-linux            # file tests: FILE opened as another user
test   command    unshare                util-linux            # file tests: a FILE bind-mounted in a namespace of its own
test   command    mount                  mount                 # file tests: a FILE bind-mounted
test   command    man                    man-db                # the package check
test   command    rsvg-convert           librsvg2-bin          # the package check: icons
test   file       /usr/share/consolefonts/Lat15-Fixed16.psf.gz console-setup-linux # font tests: PSF
test   file       /usr/share/consolefonts/spleen-8x16.psfu.gz  fonts-spleen        # font tests: PSF
test   file       /usr/share/unifont/unifont.hex               unifont             # font tests: .hex
test   command    bdftopcf               xfonts-utils          # font tests: a written BDF read by bdftopcf
test   file       /usr/share/gimp/2.0/palettes/Ega.gpl         gimp-data           # palette tests: the palettes GIMP ships
'

check_only=""
if [ "$1" = "--check" ]; then
    check_only=yes
    shift
fi
# The editor's own lists go without the packages Debian recommends beside them (codecs,
# fonts, manual pages: on a bare system, 60 packages and 70 MB that the editor never uses).
light=--no-install-recommends
case "$1" in
run) groups="run" ;;
deb) groups="run deb" ;;
format) groups="format" ;;
test) groups="run deb format test" light="" ;;
*)
    echo "usage: scripts/deps.sh [--check] run|deb|format|test [TARGET]" >&2
    exit 2
    ;;
esac
target=${2:-$1}
[ "$TG_DEPS" = no ] && exit 0

have() { # kind name
    case "$1" in
    module) command -v pkg-config >/dev/null && pkg-config --exists "$2" ;;
    command) command -v "$2" >/dev/null ;;
    clang-lib) command -v clang++ >/dev/null && [ -f "$(clang++ -print-file-name="$2")" ] ;;
    file) [ -f "$2" ] ;;
    esac
}

# Sets $missing (lines of "kind name package") and $optional (the same for optional lines).
find_missing() {
    missing=""
    optional=""
    newline='
'
    while read -r group kind name pkg rest; do
        case " $groups " in *" $group "*) ;; *) continue ;; esac
        have "$kind" "$name" && continue
        case "$rest" in
        optional*) optional="$optional$kind $name $pkg$newline" ;;
        *) missing="$missing$kind $name $pkg$newline" ;;
        esac
    done <<EOF
$(echo "$TABLE" | sed -e 's/#.*//' -e '/^ *$/d')
EOF
}

describe() { # lines of "kind name package", to standard error
    echo "$1" | while read -r kind name pkg; do
        [ -n "$kind" ] || continue
        case "$kind" in
        module) what="pkg-config module $name" ;;
        command) what="command $name" ;;
        clang-lib) what="clang's $name" ;;
        file) what="file $name" ;;
        esac
        echo "  $what (Debian package $pkg)" >&2
    done
}

packages() { # the Debian packages of lines of "kind name package", each once
    echo "$1" | awk 'NF { if (!seen[$3]++) printf " %s", $3 }'
}

find_missing
[ -z "$missing" ] && exit 0

if [ -n "$check_only" ] || ! command -v apt-get >/dev/null; then
    echo "tessaglyph: make $target needs what this machine does not have:" >&2
    describe "$missing"
    if [ -n "$check_only" ]; then
        echo "make $target installs no packages: install them (on Debian: apt-get install$(packages "$missing")), or run make with TG_DEPS=no to skip this check" >&2
    else
        echo "apt-get is not here to install them: install them with this system's tools, or run make with TG_DEPS=no to skip this check" >&2
    fi
    exit 1
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "tessaglyph: make $target needs what this machine does not have:" >&2
        describe "$missing"
        echo "install them as root (apt-get install$(packages "$missing")), or run make with TG_DEPS=no to skip this check" >&2
        exit 1
    fi
    SUDO=sudo
fi
pkgs=$(packages "$missing$optional")
echo "Installing the Debian packages that make $target needs:$pkgs" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { $SUDO apt-get update -qq &&
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $light $pkgs; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "tessaglyph: installing the packages failed" >&2
    exit 1
fi

# The packages are in: what is still missing was not in them.
find_missing
if [ -n "$missing" ]; then
    echo "tessaglyph: after installing$pkgs, make $target still lacks:" >&2
    describe "$missing"
    exit 1
fi
