#!/usr/bin/env bash
# usage: tools/libexec/fetch-qemu-source.sh
#
# Fetches Debian's qemu source package of the installed qemu's version, 24
# to 40 MB, once, into ${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources, through
# the project's apt state (tools/libexec/debian-apt.sh), and prints its
# folder, which holds the .dsc. qemu-user and qemu-system-arm must be of one
# version: the watch of the register page is built against this source and
# runs under both. tools/libexec/fetch-qemu-plugin-header.sh and
# tools/libexec/build-qemu-user.sh run it.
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
entry=$pllpeek_cache/sources/qemu_${version#*:}
lock_cache_entry "$entry" "qemu's source package $version"
if [ ! -d "$entry" ]; then
    echo "qemu $version: fetching its source package from Debian, once"
    new_work_tree qemu-source
    (cd "$work_tree" && "$here/debian-apt.sh" apt-get source -q --download-only "qemu=$version") >/dev/null
    put_cache_entry "$work_tree" "$entry" || die "cannot keep qemu's source package $version in $entry"
fi
echo "$entry" >&3
