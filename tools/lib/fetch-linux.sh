#!/usr/bin/env bash
# Puts a Linux release's source into the cache, checked against
# patches/inputs.hash, and prints its path; --help tells how.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: tools/lib/fetch-linux.sh linux-VERSION

Puts the source of Linux VERSION, once, into
${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources/linux-VERSION for a board built
from it (tools/lib/get-kernel.sh), and prints the file's path. Any tarball
that patches/inputs.hash records as linux-VERSION.tar.* will do: for
2.6.14, kernel.org's linux-2.6.14.tar.bz2, or linux-2.6.14.tar.xz, git
archive of the release commit. It takes the first of
  the copy in the cache;
  the file that PLLPEEK_LINUX_<VERSION without dots> names
  (PLLPEEK_LINUX_2614 for 2.6.14);
  linux-VERSION.tar.bz2 downloaded from PLLPEEK_LINUX_SITE, by default
  kernel.org's folder of its series (https://cdn.kernel.org/pub/linux/
  kernel/v2.6 for 2.6.14; a mirror of that folder will do).
A file whose checksum differs is refused, and nothing is kept of it.
EOF
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
linux-[0-9]*.[0-9]*) [ $# -eq 1 ] || { echo "tools/lib/fetch-linux.sh: takes one release (see --help)" >&2; exit 2; } ;;
*) echo "tools/lib/fetch-linux.sh: name a release, linux-VERSION, not '${1:-}' (see --help)" >&2; exit 2 ;;
esac
release=$1 version=${1#linux-}
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$(dirname "$here")")
source "$here/work-trees.sh"
# Only the path goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

variable=PLLPEEK_LINUX_${version//./}
entry=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/sources/$release
site=${PLLPEEK_LINUX_SITE:-https://cdn.kernel.org/pub/linux/kernel/v${version%.*}}
download=$release.tar.bz2

die() {
    echo "linux $version: $*"
    exit 1
}
sha256() { sha256sum <"$1" | cut -d' ' -f1; }
# pinned_name CHECKSUM: the tarball that patches/inputs.hash records with CHECKSUM.
pinned_name() {
    awk -v c="$1" -v r="$release.tar." '$1 == "sha256" && $2 == c && index($3, r) == 1 { print $3 }' \
        "$top/patches/inputs.hash"
}
# The tarballs it pins, as "A or B".
pinned=$(awk -v r="$release.tar." '$1 == "sha256" && index($3, r) == 1 { print $3 }' "$top/patches/inputs.hash" |
    sed ':a; N; s/\n/ or /; ba')
[ -n "$pinned" ] || die "patches/inputs.hash pins no $release.tar.*"

remove_left_over_work_trees
lock_cache_entry "$entry" "Linux $version's source"
if [ -d "$entry" ]; then
    # An entry holds one tarball, put there whole.
    file=$(echo "$entry"/*)
    checksum=$(sha256 "$file")
    [ "$(pinned_name "$checksum")" = "${file##*/}" ] ||
        die "$file: sha256 $checksum, not the one patches/inputs.hash records; remove it to fetch it again"
    echo "$file" >&3
    exit 0
fi

new_work_tree linux-source
mkdir "$work_tree/entry"
if [ -n "${!variable:-}" ]; then
    given=${!variable}
    [ -f "$given" ] || die "$variable names $given, which is not a file"
    # The copy is what is checked and kept, whatever happens to the original.
    cp "$given" "$work_tree/copy"
    checksum=$(sha256 "$work_tree/copy")
    name=$(pinned_name "$checksum")
    [ -n "$name" ] ||
        die "$given: sha256 $checksum, not that of $pinned (patches/inputs.hash)"
    mv "$work_tree/copy" "$work_tree/entry/$name"
else
    url=$site/$download
    want=$(awk -v f="$download" '$1 == "sha256" && $3 == f { print $2 }' "$top/patches/inputs.hash")
    [ -n "$want" ] || die "no source: $variable is not set; name a copy of $pinned with $variable=FILE"
    echo "linux $version: fetching $url, once"
    if ! curl -fsSL --retry 2 -o "$work_tree/entry/$download" "$url" 2>"$work_tree/curl.log"; then
        die "no source: $url: $(tail -n 1 "$work_tree/curl.log");" \
            "name a copy of $pinned with $variable=FILE"
    fi
    checksum=$(sha256 "$work_tree/entry/$download")
    [ "$checksum" = "$want" ] || die "$url: sha256 $want expected (patches/inputs.hash), $checksum came"
fi
put_cache_entry "$work_tree/entry" "$entry"
echo "$entry/$(ls "$work_tree/entry")" >&3
