#!/usr/bin/env bash
# usage: tools/libexec/build-qemu-user.sh
#
# Makes sure that the user-mode runs can be watched (board/common/watch/):
# that qemu-arm and qemu-HOST (the machine's own, for a native pllpeek)
# load plugins. Debian 12's do. Debian 13's are static, and a static qemu
# cannot load one: there both are built from Debian's qemu source package
# of the installed version (tools/libexec/fetch-qemu-source.sh), Debian's
# patches applied, as Debian builds them but linked dynamically and with
# plugins, once into
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/qemu-user, and copied into
# .deps/qemu-user/bin, where tools/lib/qemu-user.sh finds them; about a
# minute on two cores. tools/test.sh runs it, and tools/emulated-board.sh
# before a watched run in user mode.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

takes_no_arguments "$@"
source "$here/../lib/cache.sh"
source "$here/../lib/work-trees.sh"
source "$here/../lib/slow-notice.sh"

host=$(uname -m)
deps=$(cd "$here/../.." && pwd)/.deps/qemu-user
# takes_plugins QEMU: QEMU offers -plugin.
takes_plugins() { "$1" -h 2>/dev/null | grep -c '^-plugin' >/dev/null; }
if takes_plugins qemu-arm && takes_plugins "qemu-$host"; then
    rm -rf "$deps"
    exit 0
fi

entry=$("$here/fetch-qemu-source.sh")
version=$(sed -n 's/^Version: //p' "$entry"/qemu_*.dsc)
key=$(printf '%s\n' "$version" "$host" "$(gcc --version | head -n 1)" "$(cat "$0")" | sha256sum | cut -c1-16)
[ "$(cat "$deps/key" 2>/dev/null)" != "$key" ] || exit 0

cache=$pllpeek_cache/qemu-user/$key
lock_cache_entry "$cache" "qemu-user"
if [ ! -x "$cache/bin/qemu-arm" ]; then
    echo "qemu-user: building qemu-arm and qemu-$host $version with plugins, once (about a minute)"
    new_work_tree qemu-user
    work=$work_tree
    build() { "$@" >>"$work/log" 2>&1 || { tail -n 30 "$work/log" >&2; die "$1 failed; the end of its log is above"; }; }
    build dpkg-source -x "$entry"/qemu_*.dsc "$work/qemu"
    mkdir "$work/build" "$work/bin"
    # Debian's user build, without its --static and --disable-plugins; its
    # source lacks the firmware blobs, which a user-mode qemu does not use.
    (cd "$work/build" && build ../qemu/configure --disable-download --disable-install-blobs --disable-docs \
        --disable-tools --disable-system --enable-plugins --target-list="arm-linux-user,$host-linux-user")
    slow_notice_start qemu-user 60
    build ninja -C "$work/build" qemu-arm "qemu-$host"
    slow_notice_stop
    cp "$work/build/qemu-arm" "$work/build/qemu-$host" "$work/bin/"
    rm -rf "$work/qemu" "$work/build" "$work/log"
    put_cache_entry "$work" "$cache" || die "cannot keep qemu-user in $cache"
fi
install_cache_entry "$cache" "$deps" "$key" || die "cannot copy qemu-user into $deps"
echo "qemu-user: qemu-arm and qemu-$host $version with plugins, in $deps/bin"
