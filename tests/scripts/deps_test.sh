#!/bin/sh
# scripts/deps.sh on a PATH without apt or dpkg and with one pkg-config module hidden: it
# names what is missing and stops with status 1; TG_DEPS=no skips it; --check (make install)
# never installs; with an apt-get it installs only the missing module's package.
#   tests/scripts/deps_test.sh scripts/deps.sh
deps=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# Every command of this PATH but the package tools, and every pkg-config module but sdl2.
mkdir "$tmp/bin" "$tmp/pc" "$tmp/apt"
IFS=:
for d in $PATH; do
    [ -d "$d" ] || continue
    for f in "$d"/*; do
        b=${f##*/}
        case $b in apt | apt-get | apt-cache | dpkg | dpkg-query) continue ;; esac
        [ -x "$f" ] && [ ! -e "$tmp/bin/$b" ] && ln -s "$f" "$tmp/bin/$b"
    done
done
for d in $(pkg-config --variable pc_path pkg-config); do
    [ -d "$d" ] || continue
    for f in "$d"/*.pc; do
        b=${f##*/}
        [ -e "$f" ] && [ ! -e "$tmp/pc/$b" ] && ln -s "$f" "$tmp/pc/$b"
    done
done
unset IFS
rm -f "$tmp/pc/sdl2.pc"

# run NAME PATH LIBDIR [ENV...] -- ARGS: the script's status in $status, its output in NAME.out
run() {
    out=$tmp/$1.out path=$2 libdir=$3
    shift 3
    env PATH="$path" PKG_CONFIG_LIBDIR="$libdir" PKG_CONFIG_PATH= TG_DEPS= "$@" >"$out" 2>&1
    status=$?
}
real_libdir=$(pkg-config --variable pc_path pkg-config)

run all_there "$tmp/bin" "$real_libdir" sh "$deps" run
[ $status -eq 0 ] || fail "all there: status $status, not 0"
[ -s "$tmp/all_there.out" ] && fail "all there: it printed $(cat "$tmp/all_there.out")"

run hidden "$tmp/bin" "$tmp/pc" sh "$deps" run
[ $status -eq 1 ] || fail "sdl2 hidden: status $status, not 1"
grep -qx '  pkg-config module sdl2 (Debian package libsdl2-dev)' "$tmp/hidden.out" ||
    fail "sdl2 hidden: sdl2 and its package not named"
[ "$(grep -c '^  ' "$tmp/hidden.out")" -eq 1 ] || fail "sdl2 hidden: more than sdl2 named"
grep -q 'TG_DEPS=no' "$tmp/hidden.out" || fail "sdl2 hidden: the opt-out not named"

run opt_out "$tmp/bin" "$tmp/pc" env TG_DEPS=no sh "$deps" run
[ $status -eq 0 ] || fail "TG_DEPS=no: status $status, not 0"
[ -s "$tmp/opt_out.out" ] && fail "TG_DEPS=no: it printed $(cat "$tmp/opt_out.out")"

mv "$tmp/bin/ninja" "$tmp/ninja"
run no_ninja "$tmp/bin" "$real_libdir" sh "$deps" run
[ $status -eq 1 ] || fail "ninja hidden: status $status, not 1"
grep -qx '  command ninja (Debian package ninja-build)' "$tmp/no_ninja.out" ||
    fail "ninja hidden: ninja and its package not named"
mv "$tmp/ninja" "$tmp/bin/ninja"

# An apt-get (and a sudo) that only note what they were asked.
cat >"$tmp/apt/apt-get" <<APT
#!/bin/sh
echo "apt-get \$*" >>"$tmp/apt.log"
APT
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/apt/sudo"
chmod +x "$tmp/apt/apt-get" "$tmp/apt/sudo"

run check_only "$tmp/apt:$tmp/bin" "$tmp/pc" sh "$deps" --check run install
[ $status -eq 1 ] || fail "--check: status $status, not 1"
[ -e "$tmp/apt.log" ] && fail "--check: it ran $(cat "$tmp/apt.log")"
grep -q '^make install installs no packages' "$tmp/check_only.out" ||
    fail "--check: make install not said to install nothing"

run with_apt "$tmp/apt:$tmp/bin" "$tmp/pc" sh "$deps" run
[ $status -eq 1 ] || fail "apt-get that installs nothing: status $status, not 1"
grep -qx 'apt-get install -y -qq --no-install-recommends libsdl2-dev' "$tmp/apt.log" ||
    fail "apt-get not asked for libsdl2-dev alone"
grep -q 'still lacks' "$tmp/with_apt.out" || fail "what apt-get did not bring not named"

if [ $failures -ne 0 ]; then
    for f in "$tmp"/*.out "$tmp/apt.log"; do
        [ -e "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }
    done
    exit 1
fi
echo "deps.sh: 6 cases passed"
