#!/usr/bin/env bash
# Builds musl for ARMv4T from Debian's source package into .deps/musl-armv4t.
# Debian's own armel C libraries target ARMv5TE and die with SIGILL on an
# ARM9TDMI, so the product links against this one instead.
set -euo pipefail
cd "$(dirname "$0")/.."

top=$PWD
prefix=$top/.deps/musl-armv4t
cflags="-march=armv4t -marm -mfloat-abi=soft -Os"
stamp=$prefix/built-with
copyright=$prefix/share/doc/musl/copyright
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$cflags" ] && [ -f "$copyright" ] && exit 0

mkdir -p .deps
work=$(mktemp -d "$top/.deps/musl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
build() { "$@" >>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }; }
# The source package comes through the project's private apt state, which
# checks it against the archive's signed index.
build "$top/tools/debian-apt.sh" apt-get source -q --download-only musl
build dpkg-source -x musl_*.dsc src
cd src
build ./configure --target=arm-linux-gnueabi --prefix="$prefix" --disable-shared \
    CC=arm-linux-gnueabi-gcc CFLAGS="$cflags"
build make -j"$(nproc)"
rm -rf "$prefix"
build make install
# The package's own copyright file, installed beside the executable it is linked into.
install -D -m 0644 debian/copyright "$copyright"
echo "$cflags" > "$stamp"
echo "musl $(basename "$work"/musl_*.dsc .dsc | sed 's/^musl_//') for ARMv4T in $prefix"
