#!/usr/bin/env bash
# Builds musl for ARMv4T from Debian's source package into .deps/musl-armv4t.
# Debian's own armel C libraries target ARMv5TE and die with SIGILL on an
# ARM9TDMI, so the product links against this one instead.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$PWD/.deps/musl-armv4t
cflags="-march=armv4t -marm -mfloat-abi=soft -Os"
stamp=$prefix/built-with
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$cflags" ] && exit 0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# apt-get source needs deb-src entries; mirror the Debian deb entries the
# machine already uses rather than naming an archive here.
add_source_entries() {
    local d=/etc/apt/sources.list.d
    if [ -f "$d/debian.sources" ]; then
        sed 's/^Types: deb$/Types: deb-src/' "$d/debian.sources" |
            as_root tee "$d/pllpeek-deb-src.sources" >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            as_root tee "$d/pllpeek-deb-src.list" >/dev/null
    fi
    as_root apt-get update -q
}

mkdir -p .deps
work=$(mktemp -d "$PWD/.deps/musl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
build() { "$@" >>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }; }
# apt checks the download against the signed package index.
apt-get source -qq --download-only musl >/dev/null 2>&1 ||
    { add_source_entries && build apt-get source -qq --download-only musl; }
build dpkg-source -x musl_*.dsc src
cd src
build ./configure --target=arm-linux-gnueabi --prefix="$prefix" --disable-shared \
    CC=arm-linux-gnueabi-gcc CFLAGS="$cflags"
build make -j"$(nproc)"
rm -rf "$prefix"
build make install
echo "$cflags" > "$stamp"
echo "musl $(basename "$work"/musl_*.dsc .dsc | sed 's/^musl_//') for ARMv4T in $prefix"
