#!/usr/bin/env bash
# Builds musl for ARMv4T from Debian's source package, with the patches in
# patches/musl, into .deps/musl-armv4t. Debian's own armel C libraries target
# ARMv5TE and die with SIGILL on an ARM9TDMI, so the product links against
# this one instead.
#
# share/doc/musl/source in the result names the source version, the flags and
# each patch with its checksum. It is the build's stamp: when any of them
# changes, musl is built again. The product installs it beside musl's
# copyright notice. The result is also kept in
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/musl, under a key of everything that goes
# into it, its directory included, so that a clone in the same place reuses it.
set -euo pipefail
cd "$(dirname "$0")/.."

top=$PWD
prefix=$top/.deps/musl-armv4t
cflags="-march=armv4t -marm -mfloat-abi=soft -Os"
patches=("$top"/patches/musl/*.patch)
[ -f "${patches[0]}" ] || { echo "$0: no patches in $top/patches/musl" >&2; exit 1; }
stamp=$prefix/share/doc/musl/source

version=$("$top/tools/debian-apt.sh" apt-cache showsrc musl | sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { echo "$0: Debian has no musl source package" >&2; exit 1; }
want=$(
    echo "musl $version, Debian's source package"
    echo "built with CFLAGS=$cflags"
    for patch in "${patches[@]}"; do
        echo "patched with ${patch#"$top"/} (sha256 $(sha256sum <"$patch" | cut -d' ' -f1))"
    done
)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$prefix/lib/libc.a" ] && exit 0

cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/musl
key=$(printf '%s\n' "$want" "$prefix" "$(arm-linux-gnueabi-gcc --version | head -n 1)" "$(cat "$0")" |
    sha256sum | cut -c1-16)
if [ -f "$cache/$key/lib/libc.a" ]; then
    rm -rf "$prefix" && mkdir -p "$(dirname "$prefix")" && cp -a "$cache/$key" "$prefix"
    echo "musl: $version for ARMv4T, built before, from $cache/$key"
    exit 0
fi

echo "musl: fetching $version and building it for ARMv4T (2-3 minutes)"
mkdir -p .deps
work=$(mktemp -d "$top/.deps/musl-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
build() { "$@" >>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }; }
# The source package comes through the project's private apt state, which
# checks it against the archive's signed index.
build "$top/tools/debian-apt.sh" apt-get source -q --download-only "musl=$version"
build dpkg-source -x "musl_$version.dsc" src
cd src
for patch in "${patches[@]}"; do
    build patch -p1 --forward --no-backup-if-mismatch -i "$patch"
done
build ./configure --target=arm-linux-gnueabi --prefix="$prefix" --disable-shared \
    CC=arm-linux-gnueabi-gcc CFLAGS="$cflags"
build make -j"$(nproc)"
rm -rf "${prefix:?}"
build make install
# The package's own copyright file, installed beside the executable it is linked into.
install -D -m 0644 debian/copyright "$prefix/share/doc/musl/copyright"
echo "$want" >"$stamp"
mkdir -p "$cache"
rm -rf "${cache:?}/$key.new" && cp -a "$prefix" "$cache/$key.new"
rm -rf "${cache:?}/$key" && mv "$cache/$key.new" "$cache/$key"
echo "musl: $version for ARMv4T, ${#patches[@]} patch(es), in $prefix"
