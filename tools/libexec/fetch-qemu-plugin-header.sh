#!/usr/bin/env bash
# usage: tools/libexec/fetch-qemu-plugin-header.sh
#
# Puts the plugin API header of the installed qemu, qemu-plugin.h, into
# .deps/qemu-plugin/, for the watch of the register page
# (board/common/watch/), and prints its folder. Debian's binary packages
# leave the header out: it comes from Debian's qemu source package of the
# installed version (tools/libexec/debian-apt.sh), 24 to 40 MB, fetched once
# into ${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources. qemu-user and
# qemu-system-arm must be of one version. tools/setup.sh and tools/test.sh
# run it.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

takes_no_arguments "$@"
source "$here/../lib/cache.sh"
source "$here/../lib/work-trees.sh"
# Only the folder goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

versions=$(dpkg-query -W -f '${source:Version}\n' qemu-user qemu-system-arm 2>/dev/null | sort -u) ||
    die "qemu-user and qemu-system-arm are not both installed: run tools/setup.sh"
[ "$(wc -l <<<"$versions")" -eq 1 ] ||
    die "qemu-user and qemu-system-arm are of two versions, $(tr '\n' ' ' <<<"$versions"): upgrade both to one"
version=$versions
dir=$here/../../.deps/qemu-plugin
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
if [ "$(cat "$dir/version" 2>/dev/null)" = "$version" ] && [ -f "$dir/include/qemu-plugin.h" ]; then
    echo "$dir/include" >&3
    exit 0
fi

entry=$pllpeek_cache/sources/qemu_${version#*:}
lock_cache_entry "$entry" "qemu's source package $version"
if [ ! -d "$entry" ]; then
    echo "qemu $version: fetching its source package from Debian for its plugin header, once"
    new_work_tree qemu-source
    (cd "$work_tree" && "$here/debian-apt.sh" apt-get source -q --download-only "qemu=$version") >/dev/null
    put_cache_entry "$work_tree" "$entry" || die "cannot keep qemu's source package $version in $entry"
fi
new_work_tree qemu-plugin
dpkg-source -x "$entry"/qemu_*.dsc "$work_tree/qemu" >"$work_tree/log" 2>&1 ||
    { tail -n 5 "$work_tree/log" >&2 && die "cannot unpack qemu's source package $version"; }
rm -rf "$dir/include" && mkdir "$dir/include"
cp "$work_tree/qemu/include/qemu/qemu-plugin.h" "$dir/include/"
echo "$version" >"$dir/version"
echo "$dir/include" >&3
