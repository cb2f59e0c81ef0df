#!/usr/bin/env bash
# usage: tools/libexec/fetch-linux.sh PINS
#
# Puts the source of the Linux release that PINS pins, once, into
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources/linux-VERSION for a board built
# from it (tools/libexec/get-kernel.sh), and prints the file's path. PINS is
# the release's linux-VERSION.hash, in the folder of the board built from it
# or in board/common. A tarball of any name will do if PINS records its
# sha256, or, where PINS records the release's tree (git-tree), if it
# unpacks to linux-VERSION/ holding that tree, as git hashes it; one of
# another tree is refused, under the release's name too. It takes the first of
#   the copy in the cache;
#   the file that PLLPEEK_LINUX_<VERSION without dots> names
#   (PLLPEEK_LINUX_2614 for 2.6.14): any of the tarballs PINS takes;
#   linux-VERSION.tar.bz2 downloaded from PLLPEEK_LINUX_SITE, by default
#   kernel.org's folder of its series (https://cdn.kernel.org/pub/linux/
#   kernel/v2.6 for 2.6.14; a mirror of that folder will do).
# A file that is none of these is refused, and nothing is kept of it.
set -euo pipefail
source "$(dirname "$0")/../lib/command.sh"

parse_options '' "$@"
set -- "${arguments[@]}"
case ${1:-} in
*/linux-[0-9]*.[0-9]*.hash | linux-[0-9]*.[0-9]*.hash) [ $# -eq 1 ] || usage_error "takes one file of pins (see --help)" ;;
*) usage_error "give a release's pins, linux-VERSION.hash, not '${1:-}' (see --help)" ;;
esac
[ -f "$1" ] || die "no file $1"
pins=$(realpath "$1")
release=${pins##*/} && release=${release%.hash}
version=${release#linux-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$(dirname "$here")")
source "$here/../lib/cache.sh"
source "$here/../lib/hash-check.sh"
source "$here/../lib/work-trees.sh"
# Only the path goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

pins_name=${pins#"$top"/}
variable=PLLPEEK_LINUX_${version//./}
entry=$pllpeek_cache/sources/$release
site=${PLLPEEK_LINUX_SITE:-https://cdn.kernel.org/pub/linux/kernel/v${version%.*}}
download=$release.tar.bz2

# pinned_name FILE: the name of the tarball whose sha256 PINS records as
# FILE's; fails where it records none.
pinned_name() {
    local checksum name
    while read -r checksum name; do
        check_sha256 "$1" "$checksum" "$pins_name" >/dev/null && echo "$name" && return 0
    done < <(awk -v r="$release.tar." '$1 == "sha256" && index($3, r) == 1 { print $2, $3 }' "$pins")
    return 1
}
# The tarballs it pins, as "A or B", and the release's tree, where it records it.
pinned=$(awk -v r="$release.tar." '$1 == "sha256" && index($3, r) == 1 { print $3 }' "$pins" |
    sed ':a; N; s/\n/ or /; ba')
tree=$(awk -v r="$release" '$1 == "git-tree" && $3 == r { print $2 }' "$pins")
[ -n "$pinned$tree" ] || die "$pins_name pins no $release.tar.* and no tree of it"
pinned=${pinned:-a tarball of its tree}

# tree_of TARBALL: the tree of its linux-VERSION/, as git hashes it; nothing
# where it holds no such folder. Ignored files count: the release has them.
tree_of() {
    local dir=$work_tree/unpacked
    rm -rf "$dir" && mkdir "$dir"
    if tar -xf "$1" -C "$dir" 2>/dev/null && [ -d "$dir/$release" ]; then
        (export GIT_DIR=$dir/.git GIT_WORK_TREE=$dir/$release
            git init -q && git -c core.autocrlf=false add -A -f && git write-tree)
    fi
    rm -rf "$dir"
}
# checked FILE NAME: FILE, named NAME, is the release's: PINS records its
# sha256, or PINS records the release's tree and FILE, a tarball of any name,
# holds that tree. Else says why not in $why, and fails.
checked() {
    local want came
    pinned_name "$1" >/dev/null && return 0
    if [ -n "$tree" ]; then
        came=$(tree_of "$1")
        [ "$came" != "$tree" ] || return 0
        why="tree $tree expected ($pins_name), ${came:-no $release/} came"
        return 1
    fi
    want=$(awk -v f="$2" '$1 == "sha256" && $3 == f { print $2 }' "$pins")
    why=$(sha256_mismatch "${want:-of $pinned}" "$(sha256_of "$1")" "$pins_name")
    return 1
}

remove_left_over_work_trees
lock_cache_entry "$entry" "Linux $version's source"
new_work_tree linux-source
if [ -d "$entry" ]; then
    # An entry holds one tarball, put there whole.
    file=$(echo "$entry"/*)
    checked "$file" "${file##*/}" || die "$file: $why; remove it to fetch it again"
    echo "$file" >&3
    exit 0
fi

mkdir "$work_tree/entry"
if [ -n "${!variable:-}" ]; then
    given=${!variable}
    [ -f "$given" ] || die "$variable names $given, which is not a file"
    # The copy is what is checked and kept, whatever happens to the original.
    cp "$given" "$work_tree/copy"
    # A pinned tarball under any name is kept under its own; a tarball of
    # the release's tree, under the name it has.
    checked "$work_tree/copy" "${given##*/}" || die "$given: $why"
    name=$(pinned_name "$work_tree/copy") || name=${given##*/}
    mv "$work_tree/copy" "$work_tree/entry/$name"
else
    url=$site/$download
    echo "linux $version: fetching $url, once"
    if ! curl -fsSL --retry 2 -o "$work_tree/entry/$download" "$url" 2>"$work_tree/curl.log"; then
        die "no source: $url: $(tail -n 1 "$work_tree/curl.log");" \
            "name a copy of $pinned with $variable=FILE"
    fi
    checked "$work_tree/entry/$download" "$download" || die "$url: $why"
fi
put_cache_entry "$work_tree/entry" "$entry"
echo "$entry/$(ls "$work_tree/entry")" >&3
