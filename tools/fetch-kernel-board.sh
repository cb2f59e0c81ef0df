#!/usr/bin/env bash
# Fetches what the emulated board with a real kernel boots, once, into
# .deps/kernel-board: Debian 12's ARM multiplatform kernel (armmp, armhf)
# and a static busybox (armel) for the board's init and shell.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deps=$(cd "$here/.." && pwd)/.deps
board=$deps/kernel-board
[ -f "$board/versions" ] && exit 0

mkdir -p "$deps"
work=$(mktemp -d "$deps/kernel-board.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
kernel=$("$here/debian-apt.sh" apt-cache depends linux-image-armmp | sed -n 's/^ *Depends: \(linux-image-.*-armmp\)$/\1/p')
[ -n "$kernel" ] || { echo "$0: no armmp kernel package found" >&2; exit 1; }
"$here/debian-apt.sh" apt-get download -q "$kernel" busybox-static:armel >/dev/null
dpkg-deb -x "$kernel"_*.deb kernel
dpkg-deb -x busybox-static_*.deb busybox
mkdir board
cp kernel/boot/vmlinuz-* board/vmlinuz
cp busybox/bin/busybox board/busybox
dpkg-deb -f "$kernel"_*.deb Package Version >board/versions
dpkg-deb -f busybox-static_*.deb Package Version >>board/versions
rm -rf "$board" && mv board "$board"
echo "emulated board: $(paste -sd ' ' "$board/versions" | sed 's/Package: //g; s/ Version: / /g') in $board"
