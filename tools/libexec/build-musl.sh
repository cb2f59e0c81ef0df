#!/usr/bin/env bash
# usage: tools/libexec/build-musl.sh
#
# Builds musl for ARMv4T from Debian 12's source package, checked against
# patches/musl/musl.hash, with the patches in patches/musl, into
# .deps/musl-armv4t, when its source, flags or patches changed. The result
# is also kept in ${PLLPEEK_CACHE:-~/.cache/pllpeek}/musl for other clones
# on this machine. tools/setup.sh and tools/test.sh run it.

# Debian's own armel C libraries target ARMv5TE and die with SIGILL on an
# ARM9TDMI, so the product links against this one instead.
# share/doc/musl/source in the result names the source version, the flags and
# each patch with its checksum. It is the build's stamp: when any of them
# changes, musl is built again. The product installs it beside musl's
# copyright notice. The cache's key is everything that goes into the result,
# its directory included, so that a clone in the same place reuses it.
set -euo pipefail
source "$(dirname "$0")/../lib/command.sh"

takes_no_arguments "$@"
cd "$(dirname "$0")/../.."
source tools/lib/cache.sh
source tools/lib/hash-check.sh
source tools/lib/work-trees.sh
source tools/lib/slow-notice.sh
remove_left_over_work_trees

top=$PWD
prefix=$top/.deps/musl-armv4t
cflags="-march=armv4t -marm -mfloat-abi=soft -Os"
patches=("$top"/patches/musl/*.patch)
[ -f "${patches[0]}" ] || die "no patches in $top/patches/musl"
stamp=$prefix/share/doc/musl/source

# Debian 12's, on every host: the patches are written against it.
version=1.2.3-1
want=$(
    echo "musl $version, Debian's source package"
    echo "built with CFLAGS=$cflags"
    for patch in "${patches[@]}"; do
        echo "patched with ${patch#"$top"/} (sha256 $(sha256_of "$patch"))"
    done
)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$prefix/lib/libc.a" ] && exit 0

cache=$pllpeek_cache/musl
sources=$pllpeek_cache/sources/musl_$version
key=$(printf '%s\n' "$want" "$prefix" "$(arm-linux-gnueabi-gcc --version | head -n 1)" "$(cat "$0")" |
    sha256sum | cut -c1-16)
lock_cache_entry "$cache/$key" musl
if [ -f "$cache/$key/lib/libc.a" ]; then
    # Copied with fresh times, not the entry's: whatever was linked against
    # another musl since the entry was made must be linked again.
    rm -rf "$prefix" && mkdir -p "$(dirname "$prefix")" && cp -R "$cache/$key" "$prefix"
    echo "musl: $version for ARMv4T, built before, from $cache/$key"
    exit 0
fi

echo "musl: building $version for ARMv4T (under a minute)"
new_work_tree musl-build
work=$work_tree
cd "$work"
build() { "$@" >>"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; die "$1 failed; the end of its log is above"; }; }
# check_sources DIR: every file that patches/musl/musl.hash records is in DIR
# with its checksum; the first that is not stops the build, in one line.
check_sources() {
    local algorithm checksum file why
    while read -r algorithm checksum file; do
        [ "$algorithm" = sha256 ] || continue
        why=$(check_sha256 "$1/$file" "$checksum" patches/musl/musl.hash) || die "$file: $why"
    done <"$top/patches/musl/musl.hash"
}
# The source package comes through the project's private apt state, which
# checks it against the archive's signed index, once per machine.
lock_cache_entry "$sources" "musl's source package"
if [ ! -d "$sources" ]; then
    echo "musl: fetching the source package $version"
    mkdir download
    # Where it cannot, debian-apt.sh says why in its one line, which ends the run.
    (cd download && "$top/tools/libexec/debian-apt.sh" apt-get source -q --download-only "musl=$version") \
        >>"$work/build.log" || exit 1
    check_sources download
    put_cache_entry download "$sources"
fi
check_sources "$sources"
unlock_cache_entry "$sources"
build dpkg-source -x "$sources"/musl_*.dsc src
cd src
for patch in "${patches[@]}"; do
    build patch -p1 --forward --no-backup-if-mismatch -i "$patch"
done
build ./configure --target=arm-linux-gnueabi --prefix="$prefix" --disable-shared \
    CC=arm-linux-gnueabi-gcc CFLAGS="$cflags"
slow_notice_start musl 30
build make -j"$(nproc)"
slow_notice_stop
rm -rf "${prefix:?}"
build make install
# The package's own copyright file, installed beside the executable it is linked into.
install -D -m 0644 debian/copyright "$prefix/share/doc/musl/copyright"
echo "$want" >"$stamp"
put_cache_entry "$prefix" "$cache/$key"
echo "musl: $version for ARMv4T, ${#patches[@]} patch(es), in $prefix"
