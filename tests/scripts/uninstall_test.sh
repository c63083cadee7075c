#!/bin/sh
# make uninstall after a staged make install of this build (DESTDIR and PREFIX): every installed file gone and named, the package's documents folder gone, a file
# of another program left alone; the same DESTDIR with another PREFIX, or no manifest,
# removes nothing and says why.
#   tests/scripts/uninstall_test.sh SOURCE BUILD
src=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}
stage=$tmp/stage
prefix=/opt/tg
make -s -C "$src" install RUN_BUILD="$build" DESTDIR="$stage" PREFIX="$prefix" TG_DEPS=no \
    >"$tmp/install.txt" 2>&1 ||
    { cat "$tmp/install.txt"; echo "FAILED: the staged install"; exit 1; }
installed=$(cd "$stage" && find . ! -type d | sort)
for f in ./opt/tg/bin/tessaglyph ./opt/tg/share/man/man1/tessaglyph.1.gz \
    ./opt/tg/share/applications/tessaglyph.desktop ./opt/tg/share/doc/tessaglyph/copyright; do
    printf '%s\n' "$installed" | grep -qx "$f" || fail "the install put no $f"
done
mkdir -p "$stage/opt/tg/bin" && echo other >"$stage/opt/tg/bin/other"

# another PREFIX, or DESTDIR left out: nothing removed, one line why, status 1
for args in "DESTDIR=$stage PREFIX=/usr/local" "PREFIX=$prefix"; do
    # shellcheck disable=SC2086
    make -s -C "$src" uninstall RUN_BUILD="$build" $args >"$tmp/out" 2>"$tmp/err" &&
        fail "uninstall $args: status 0"
    [ -s "$tmp/out" ] && fail "uninstall $args wrote: $(cat "$tmp/out")"
    grep -q "give it the same PREFIX and DESTDIR; nothing removed" "$tmp/err" ||
        fail "uninstall $args said: $(cat "$tmp/err")"
    [ "$(cd "$stage" && find . ! -type d ! -name other | sort)" = "$installed" ] ||
        fail "uninstall $args removed files"
done

make -s -C "$src" uninstall RUN_BUILD="$build" DESTDIR="$stage" PREFIX="$prefix/" \
    >"$tmp/out" 2>"$tmp/err" || fail "uninstall: status $? $(cat "$tmp/err")"
[ -s "$tmp/err" ] && fail "uninstall wrote to stderr: $(cat "$tmp/err")"
left=$(cd "$stage" && find . ! -type d | sort)
[ "$left" = "./opt/tg/bin/other" ] || fail "left after uninstall: $left"
[ -d "$stage/opt/tg/share/doc/tessaglyph" ] && fail "the documents folder is left"
[ -d "$stage/opt/tg/share/man/man1" ] || fail "a shared folder was removed"
said=$(grep -c "^removed '" "$tmp/out")
count=$(printf '%s\n' "$installed" | wc -l)
[ "$said" -eq "$count" ] || fail "said $said removals for $count files: $(cat "$tmp/out")"
grep -qx "removed folder '$stage$prefix/share/doc/tessaglyph'" "$tmp/out" ||
    fail "the documents folder's removal not said: $(cat "$tmp/out")"
printf '%s\n' "$installed" | while IFS= read -r f; do
    grep -qx "removed '$stage/${f#./}'" "$tmp/out" || echo "FAILED: not said: $f"
done | grep . && failures=$((failures + 1))

# again: nothing there any more, and said so; no manifest at all: status 1
make -s -C "$src" uninstall RUN_BUILD="$build" DESTDIR="$stage" PREFIX="$prefix" >"$tmp/out" 2>&1 ||
    fail "a second uninstall: status $?"
grep -q "none of the installed files is there any more" "$tmp/out" || fail "again: $(cat "$tmp/out")"
mkdir "$tmp/empty"
make -s -C "$src" uninstall RUN_BUILD="$tmp/empty" DESTDIR="$stage" PREFIX="$prefix" >"$tmp/out" 2>&1 &&
    fail "no manifest: status 0"
grep -q "no install manifest" "$tmp/out" || fail "no manifest: $(cat "$tmp/out")"

[ "$failures" -eq 0 ] && echo "uninstall: all checks passed"
exit "$failures"
