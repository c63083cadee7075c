#!/bin/sh
# make uninstall: removes the files the last make install put under DESTDIR and PREFIX, as
# CMake's install manifest lists them (with DESTDIR in front or not, as CMake wrote it), saying
# each one; the package's own documents folder goes too once empty, never a folder that other
# programs share. Another DESTDIR or PREFIX than the install's removes nothing.
#   scripts/uninstall.sh BUILD DESTDIR PREFIX
build=$1 destdir=$2 prefix=$3
manifest=$build/install_manifest.txt
where=$build/install_where.txt
say() { printf '%s\n' "$*"; }
trim() { # a path without the slashes at its end
    p=$1
    while [ "${p%/}" != "$p" ]; do p=${p%/}; done
    printf '%s' "$p"
}

if [ ! -f "$manifest" ]; then
    say "uninstall: nothing to remove: no install manifest in $build/ (no make install from this tree)" >&2
    exit 1
fi
destdir=$(trim "$destdir") prefix=$(trim "$prefix")
if [ -f "$where" ]; then
    { IFS= read -r was_destdir; IFS= read -r was_prefix; } <"$where"
    was_destdir=$(trim "$was_destdir") was_prefix=$(trim "$was_prefix")
    if [ "$was_destdir" != "$destdir" ] || [ "$was_prefix" != "$prefix" ]; then
        say "uninstall: the last make install went to DESTDIR='$was_destdir' PREFIX='$was_prefix':" \
            "give it the same PREFIX and DESTDIR; nothing removed" >&2
        exit 1
    fi
fi
root=$destdir$prefix

# Each path as it lies now, under DESTDIR and PREFIX; one that does not removes nothing.
full() {
    case $1 in
    "$root"/*) printf '%s' "$1" ;;
    "$prefix"/*) printf '%s' "$destdir$1" ;;
    *) return 1 ;;
    esac
}
while IFS= read -r path || [ -n "$path" ]; do
    [ -z "$path" ] && continue
    case /$path/ in */../*) path= ;; esac
    if [ -z "$path" ] || ! full "$path" >/dev/null; then
        say "uninstall: the install manifest names '$path', not under PREFIX '$prefix':" \
            "give it the same PREFIX and DESTDIR; nothing removed" >&2
        exit 1
    fi
done <"$manifest"

removed=0
while IFS= read -r path || [ -n "$path" ]; do
    [ -z "$path" ] && continue
    path=$(full "$path")
    if [ -L "$path" ] || [ -f "$path" ]; then
        rm -f -- "$path" || exit 1
        say "removed '$path'"
        removed=$((removed + 1))
    fi
done <"$manifest"

docs=$root/share/doc/tessaglyph
if [ -d "$docs" ] && rmdir -- "$docs" 2>/dev/null; then
    say "removed folder '$docs'"
fi
[ "$removed" -eq 0 ] && say "uninstall: none of the installed files is there any more"
exit 0
