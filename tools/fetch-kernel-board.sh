#!/usr/bin/env bash
# Fetches the kernel of the emulated board with Debian's own kernel, once,
# into .deps/kernel-board: Debian 12's ARM multiplatform kernel (armmp, armhf).
set -euo pipefail

case ${1:-} in
-h | --help)
    cat <<'EOF'
usage: tools/fetch-kernel-board.sh

Fetches Debian 12's ARM multiplatform kernel (linux-image-armmp) once, into
.deps/kernel-board, for tools/emulated-board.sh --kernel and the tests.
tools/setup.sh runs it.
EOF
    exit 0
    ;;
"") ;;
*) echo "tools/fetch-kernel-board.sh: takes no arguments (see --help)" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
deps=$(cd "$here/.." && pwd)/.deps
board=$deps/kernel-board
source "$here/lib/work-trees.sh"
remove_left_over_work_trees
[ -f "$board/vmlinuz" ] && [ -f "$board/versions" ] && exit 0

new_work_tree kernel-board
work=$work_tree
cd "$work"
# Debian 12's, on every host: the newest of its 6.1 kernels.
kernel=$("$here/debian-apt.sh" apt-cache show linux-image-armmp |
    awk '/^Version: / { version = $2 } /^Depends: / && version ~ /^6\.1\./ { print version, $2 }' |
    sort -V | tail -n 1 | cut -d' ' -f2)
[ -n "$kernel" ] || { echo "$0: Debian 12's archive has no armmp kernel package" >&2; exit 1; }
echo "armmp kernel: fetching $kernel (44 MB)"
"$here/debian-apt.sh" apt-get download -q "$kernel" >/dev/null
dpkg-deb -x "$kernel"_*.deb kernel
mkdir board
cp kernel/boot/vmlinuz-* board/vmlinuz
dpkg-deb -f "$kernel"_*.deb Package Version >board/versions
rm -rf "$board" && mv board "$board"
echo "armmp kernel: $(paste -sd ' ' "$board/versions" | sed 's/Package: //; s/ Version: / /') in $board"
