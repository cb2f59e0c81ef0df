#!/usr/bin/env bash
# usage: tools/libexec/fetch-qemu-plugin-header.sh
#
# Puts the plugin API header of the installed qemu, qemu-plugin.h, into
# .deps/qemu-plugin/, for the watch of the register page
# (board/common/watch/), and prints its folder. Debian's binary packages
# leave the header out: it comes from Debian's qemu source package of the
# installed version (tools/libexec/fetch-qemu-source.sh). tools/setup.sh and
# tools/test.sh run it.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

takes_no_arguments "$@"
source "$here/../lib/work-trees.sh"
# Only the folder goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

entry=$("$here/fetch-qemu-source.sh")
version=$(sed -n 's/^Version: //p' "$entry"/qemu_*.dsc)
dir=$here/../../.deps/qemu-plugin
dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
if [ "$(cat "$dir/version" 2>/dev/null)" = "$version" ] && [ -f "$dir/include/qemu-plugin.h" ]; then
    echo "$dir/include" >&3
    exit 0
fi

new_work_tree qemu-plugin
dpkg-source -x "$entry"/qemu_*.dsc "$work_tree/qemu" >"$work_tree/log" 2>&1 ||
    { tail -n 5 "$work_tree/log" >&2 && die "cannot unpack qemu's source package $version"; }
rm -rf "$dir/include" && mkdir "$dir/include"
cp "$work_tree/qemu/include/qemu/qemu-plugin.h" "$dir/include/"
echo "$version" >"$dir/version"
echo "$dir/include" >&3
