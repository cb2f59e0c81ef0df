#!/usr/bin/env bash
# Puts Linux 2.6.14's release source into the cache, checked against
# patches/inputs.hash, and prints its path; --help tells how.
set -euo pipefail

case ${1:-} in
-h | --help)
    cat <<'EOF'
usage: tools/fetch-linux-2.6.14.sh

Puts Linux 2.6.14's source, once, into
${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources/linux-2.6.14 for the arm9-2.6.14
board kernel (tools/build-kernel.sh), and prints the file's path. Either of
two tarballs will do, each as patches/inputs.hash records it: kernel.org's
linux-2.6.14.tar.bz2, or linux-2.6.14.tar.xz, git archive of the release
commit. It takes the first of
  the copy in the cache;
  the file that PLLPEEK_LINUX_2614 names;
  linux-2.6.14.tar.bz2 downloaded from PLLPEEK_LINUX_SITE, by default
  https://cdn.kernel.org/pub/linux/kernel/v2.6, kernel.org's folder of
  Linux 2.6 releases (a mirror of that folder will do).
A file whose checksum differs is refused, and nothing is kept of it.
EOF
    exit 0
    ;;
"") ;;
*) echo "tools/fetch-linux-2.6.14.sh: takes no arguments (see --help)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
source "$here/lib/work-trees.sh"
# Only the path goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

entry=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/sources/linux-2.6.14
site=${PLLPEEK_LINUX_SITE:-https://cdn.kernel.org/pub/linux/kernel/v2.6}
download=linux-2.6.14.tar.bz2

die() {
    echo "linux 2.6.14: $*"
    exit 1
}
sha256() { sha256sum <"$1" | cut -d' ' -f1; }
# pinned_name CHECKSUM: the tarball that patches/inputs.hash records with CHECKSUM.
pinned_name() {
    awk -v c="$1" '$1 == "sha256" && $2 == c && $3 ~ /^linux-2\.6\.14\.tar\./ { print $3 }' "$top/patches/inputs.hash"
}

remove_left_over_work_trees
lock_cache_entry "$entry" "Linux 2.6.14's source"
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
if [ -n "${PLLPEEK_LINUX_2614:-}" ]; then
    given=$PLLPEEK_LINUX_2614
    [ -f "$given" ] || die "PLLPEEK_LINUX_2614 names $given, which is not a file"
    # The copy is what is checked and kept, whatever happens to the original.
    cp "$given" "$work_tree/copy"
    checksum=$(sha256 "$work_tree/copy")
    name=$(pinned_name "$checksum")
    [ -n "$name" ] ||
        die "$given: sha256 $checksum, which patches/inputs.hash records for neither linux-2.6.14.tar.bz2 nor .tar.xz"
    mv "$work_tree/copy" "$work_tree/entry/$name"
else
    url=$site/$download
    echo "linux 2.6.14: fetching $url (39 MB), once"
    if ! curl -fsSL --retry 2 -o "$work_tree/entry/$download" "$url" 2>"$work_tree/curl.log"; then
        die "no source: $url: $(tail -n 1 "$work_tree/curl.log");" \
            "name a copy of linux-2.6.14.tar.bz2 or .tar.xz with PLLPEEK_LINUX_2614=FILE"
    fi
    checksum=$(sha256 "$work_tree/entry/$download")
    want=$(awk -v f="$download" '$1 == "sha256" && $3 == f { print $2 }' "$top/patches/inputs.hash")
    [ "$checksum" = "$want" ] || die "$url: sha256 $want expected (patches/inputs.hash), $checksum came"
fi
put_cache_entry "$work_tree/entry" "$entry"
echo "$entry/$(ls "$work_tree/entry")" >&3
