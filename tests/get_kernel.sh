#!/usr/bin/env bash
# A Debian kernel image goes into a board only as Debian's index records it.
# tools/libexec/get-kernel.sh, run in a copy of the tracked sources with a cache
# of its own, on a board of the test's own whose kernel is the newest
# linux-image-armmp of Linux 6.1; the private apt state is stood in for by a
# script that answers from the test's own index and "downloads" the test's
# own packages. A package as the index records it is fetched once, kept in
# the cache and named, version and sha256, beside the kernel; a package
# whose sha256 differs, and a series the index lacks, each stop it in one
# line, leaving nothing behind.
#   get_kernel.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"
export PLLPEEK_CACHE=$tmp/cache

mkdir -p "$copy/board/test-image" "$tmp/archive"
cat >"$copy/board/test-image/board.conf" <<'CONF'
about=the test's board
kernel=debian-image linux-image-armmp 6.1
machine=virt cortex-a15
ram_start=0x40000000
memory=3G
kernel_ram=256M
CONF

# make_deb NAME VERSION: a kernel image package of the test's own, in the
# archive, and its sha256.
make_deb() {
    local root=$tmp/deb/$1
    mkdir -p "$root/DEBIAN" "$root/boot"
    printf '%s\n' "Package: $1" "Version: $2" "Architecture: armhf" "Maintainer: test <test@invalid>" \
        "Description: a test kernel" >"$root/DEBIAN/control"
    echo "zImage of $1 $2" >"$root/boot/vmlinuz-6.1.0-9-armmp"
    echo "config of $1 $2" >"$root/boot/config-6.1.0-9-armmp"
    dpkg-deb --root-owner-group -b "$root" "$tmp/archive/$1_$2_armhf.deb" >/dev/null
    sha256sum <"$tmp/archive/$1_$2_armhf.deb" | cut -d' ' -f1
}
image=linux-image-6.1.0-9-armmp
good=$(make_deb "$image" 6.1.100-1)
# The index: the meta package in two series, 6.1 twice, and the newest 6.1
# image, which a comparison of the versions as text would not take.
index() {
    printf '%s\n' "Package: linux-image-armmp" "Version: 6.1.99-1" "Depends: linux-image-6.1.0-8-armmp (= 6.1.99-1)" \
        "SHA256: 0000" "Size: 1000" "" \
        "Package: linux-image-armmp" "Version: 6.1.100-1" "Depends: $image (= 6.1.100-1)" \
        "SHA256: 0000" "Size: 1000" "" \
        "Package: linux-image-armmp" "Version: 6.12.1-1" "Depends: linux-image-6.12.1-armmp (= 6.12.1-1)" \
        "SHA256: 0000" "Size: 1000" "" \
        "Package: $image" "Version: 6.1.100-1" "SHA256: $1" "Size: 4000000"
}
index "$good" >"$tmp/index"

# The stand-in for tools/libexec/debian-apt.sh: apt-cache show PACKAGE[=VERSION]
# from the index, apt-get download PACKAGE=VERSION from the archive.
cat >"$copy/tools/libexec/debian-apt.sh" <<STAND_IN
#!/bin/bash
echo "\$*" >>"$tmp/apt.calls"
case \$1 in
apt-cache) awk -v p="\${3%%=*}" 'BEGIN { RS = ""; ORS = "\n\n" } \$0 ~ "^Package: " p "\n"' "$tmp/index" ;;
apt-get) cp "$tmp/archive/\${4%%=*}_\${4#*=}_armhf.deb" . ;;
esac
STAND_IN

# run: gets the board's kernel in the copy, leaving $status, $tmp/out and $tmp/err.
run() {
    : >"$tmp/apt.calls"
    (cd "$copy" && tools/libexec/get-kernel.sh test-image) </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
}
out=$copy/.deps/kernels/test-image

subject="a package as the index records it"
run
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
[ "$(cat "$out/zImage" 2>/dev/null)" = "zImage of $image 6.1.100-1" ] || fail "no zImage of the newest 6.1 image"
[ "$(cat "$out/versions" 2>/dev/null)" = "$image 6.1.100-1, Debian's, sha256 $good" ] ||
    fail "versions says '$(cat "$out/versions" 2>/dev/null)'"
subject="the same, again"
run
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -q '^apt-get' "$tmp/apt.calls" && fail "downloads again"
[ -s "$tmp/out" ] && fail "says $(cat "$tmp/out")"

# refused LINE: the last run stopped with the one line LINE, and left nothing
# but locks: no cache entry, no scratch tree, no kernel in .deps.
refused() {
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    [ "$(cat "$tmp/err")" = "$1" ] || fail "want the one line '$1', got: $(cat "$tmp/err")"
    local left
    left=$(find "$PLLPEEK_CACHE" "$copy/.deps" -mindepth 1 ! -name '*.lock' ! -name kernels 2>/dev/null)
    [ -z "$left" ] || fail "leaves $(tr '\n' ' ' <<<"$left")"
}
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
subject="a package whose sha256 is not the index's"
index 1111 >"$tmp/index"
run
refused "get-kernel.sh: test-image: $image 6.1.100-1: sha256 1111 expected (Debian's index), $good came"

subject="a series the index lacks"
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
sed -i 's/^kernel=.*/kernel=debian-image linux-image-armmp 6.2/' "$copy/board/test-image/board.conf"
run
refused "get-kernel.sh: test-image: Debian's archive has no linux-image-armmp of Linux 6.2"

finish "kernel image checks" "a Debian kernel image is taken as Debian's index records it, and refused in one line otherwise"
