#!/usr/bin/env bash
# A Debian kernel image goes into a board only as Debian's index records it.
# tools/libexec/get-kernel.sh, run in a copy of the tracked sources with a cache
# of its own, on a board of the test's own whose kernel is the newest armmp
# image of Linux 6.1; the private apt state is stood in for by a script that
# answers from the test's own index and "downloads" the test's own packages.
# The newest image of the series (not another flavour's, nor the newest by
# a comparison of versions as text) is fetched once, kept in the cache and
# named, version and sha256, beside the kernel, and serves from the cache
# with nothing to download, as for a new clone offline. An image that the
# index names but the mirror does not give is passed over, in a line, for
# the newest one it gives, and not asked for again that day, whereas one that
# could not be fetched offline is; where it gives none, the run stops in one
# line with the first image's failure. An image split into parts, as Debian
# 13's backports split Linux 7, is fetched but for its modules. A package whose
# sha256 differs stops it in one line, leaving nothing behind. An edit to how
# kernels are found, fetched or kept fetches nothing again. A copy that fails,
# into the cache or out of it, ends the run on why and leaves no kernel that
# passes for whole: the next run copies or fetches it again. When Debian
# has moved on, a series of the image or of Debian's Linux source that the
# index lacks stops it in one line that names the newest series and the
# board.conf line to change; changed so, the board takes it. Asked for
# through tools/emulated-board.sh, such a board ends the run on that line.
#   get_kernel.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"
export PLLPEEK_CACHE=$tmp/cache

mkdir -p "$copy/board/test-image" "$tmp/archive"
cat >"$copy/board/test-image/board.conf" <<'CONF'
about=the test's board, Linux 6.1
kernel=debian-image linux-image-armmp 6.1
machine=virt cortex-a15
ram_start=0x40000000
memory=3G
kernel_ram=256M
CONF

# kernel_line BOARD LINE: the kernel line of the copy's BOARD is LINE, and
# its about line names that kernel's Linux.
kernel_line() {
    sed -i "s/^kernel=.*/kernel=$2/; s/^about=.*/about=the test's board, Linux ${2##*[ -]}/" "$copy/board/$1/board.conf"
}

# make_deb NAME VERSION [PATH...]: a package of the test's own in the
# archive, which holds each PATH with a line that names the package; prints
# its sha256.
make_deb() {
    local root=$tmp/deb/$1_$2 path
    mkdir -p "$root/DEBIAN"
    printf '%s\n' "Package: $1" "Version: $2" "Architecture: armhf" "Maintainer: test <test@invalid>" \
        "Description: a test kernel" >"$root/DEBIAN/control"
    for path in "${@:3}"; do
        mkdir -p "$root/$(dirname "$path")"
        echo "${path##*/} of $1 $2" >"$root/$path"
    done
    dpkg-deb --root-owner-group -b "$root" "$tmp/archive/$1_$2_armhf.deb" >/dev/null
    sha256sum <"$tmp/archive/$1_$2_armhf.deb" | cut -d' ' -f1
}
image=linux-image-6.1.0-9-armmp
good=$(make_deb "$image" 6.1.100-1 boot/vmlinuz-6.1.0-9-armmp boot/config-6.1.0-9-armmp)
rt=$(make_deb linux-image-6.1.0-9-rt-armmp 6.1.200-1 boot/vmlinuz-6.1.0-9-rt-armmp boot/config-6.1.0-9-rt-armmp)
# Linux 6.12 as Debian 13's backports split Linux 7: the image, which only
# depends, its kernel, its configuration, and its modules, which the archive
# lacks.
split=linux-image-6.12.1+deb13-armmp
split_image=$(make_deb "$split" 6.12.1-1)
split_binary=$(make_deb linux-binary-6.12.1+deb13-armmp 6.12.1-1 usr/lib/modules/6.12.1+deb13-armmp/vmlinuz)
split_base=$(make_deb linux-base-6.12.1+deb13-armmp 6.12.1-1 usr/lib/modules/6.12.1+deb13-armmp/config)
# entry NAME VERSION SHA256 [DEPENDS]: one package's entry in the index.
entry() {
    printf '%s\n' "Package: $1" "Version: $2" ${4:+"Depends: $4"} "SHA256: $3" "Size: 4000000" ""
}
# The index: the meta package in two series, which names only the newest's
# image; the 6.1 images: an older ABI's, the newest, another flavour's newer
# one; the 6.12 image, split; and the meta package of Debian's Linux source
# in two series, the newer second. SHA256 is what the index says the newest
# 6.1 image's is.
index() {
    entry linux-image-armmp 6.1.100-1 0000 "$image (= 6.1.100-1)"
    entry linux-image-armmp 6.12.1-1 0000 "linux-base-armmp (= 6.12.1-1), $split (= 6.12.1-1), linux-modules-armmp"
    entry linux-image-6.1.0-8-armmp 6.1.99-1 0000
    entry "$image" 6.1.100-1 "$1"
    entry linux-image-6.1.0-9-rt-armmp 6.1.200-1 "$rt"
    entry "$split" 6.12.1-1 "$split_image" "initramfs-tools | linux-initramfs-tool,\
 linux-base-6.12.1+deb13-armmp (= 6.12.1-1), linux-binary-6.12.1+deb13-armmp (= 6.12.1-1),\
 linux-modules-6.12.1+deb13-armmp (= 6.12.1-1)"
    entry linux-binary-6.12.1+deb13-armmp 6.12.1-1 "$split_binary" "linux-base-6.12.1+deb13-armmp (= 6.12.1-1)"
    entry linux-base-6.12.1+deb13-armmp 6.12.1-1 "$split_base"
    entry linux-modules-6.12.1+deb13-armmp 6.12.1-1 1111
    entry linux-source 6.1.100-1 0000 "linux-source-6.1 (= 6.1.100-1)"
    entry linux-source 6.12.1-1 0000 "linux-source-6.12 (= 6.12.1-1)"
}
index "$good" >"$tmp/index"

# The stand-in for tools/libexec/debian-apt.sh: apt-cache show
# PACKAGE[=VERSION]... and pkgnames PREFIX from the index, apt-get download
# PACKAGE=VERSION from the archive, failing as apt does where it lacks the
# file, or as it does offline, and where show finds none of the packages.
cat >"$copy/tools/libexec/debian-apt.sh" <<STAND_IN
#!/bin/bash
echo "\$*" >>"$tmp/apt.calls"
case "\$1 \$2" in
"apt-cache show")
    found=\$(for package in "\${@:3}"; do
        p=\${package%%=*} v=\${package#"\$p"} v=\${v#=}
        awk -v p="\$p" -v v="\$v" 'BEGIN { RS = ""; ORS = "\n\n" }
            index(\$0, "Package: " p "\n") == 1 && (v == "" || index(\$0, "\nVersion: " v "\n"))' "$tmp/index"
    done)
    [ -n "\$found" ] || { echo "debian-apt.sh: No packages found" >&2; exit 100; }
    echo "\$found" ;;
"apt-cache pkgnames") sed -n 's/^Package: //p' "$tmp/index" | grep "^\$3" | sort -u ;;
"apt-get download")
    deb=$tmp/archive/\${4%%=*}_\${4#*=}_armhf.deb
    if [ -e "$tmp/offline" ]; then
        echo "debian-apt.sh: cannot fetch http://mirror.invalid/\${deb##*/}: Temporary failure resolving" >&2
        exit 100
    fi
    [ -f "\$deb" ] && cp "\$deb" . && exit
    echo "debian-apt.sh: cannot fetch http://mirror.invalid/\${deb##*/}: 404  Not Found" >&2
    exit 100 ;;
esac
STAND_IN

# run [BOARD]: gets the board's kernel in the copy, by default test-image's,
# leaving $status, $tmp/out and $tmp/err.
# With fail_copy_into set, cp fails to copy into that place, as on a full
# disk.
run() {
    : >"$tmp/apt.calls"
    (cd "$copy" && PATH=$tmp/bin:$PATH tools/libexec/get-kernel.sh "${1:-test-image}") </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
}
mkdir "$tmp/bin"
cat >"$tmp/bin/cp" <<STAND_IN
#!/bin/sh
for last; do :; done
case \$last in "\${fail_copy_into:-/nowhere/}"*) echo "cp: cannot create \$last: No space left on device" >&2; exit 1 ;; esac
exec /bin/cp "\$@"
STAND_IN
chmod +x "$tmp/bin/cp"
export fail_copy_into
out=$copy/.deps/kernels/test-image
# took ZIMAGE CONFIG VERSIONS: the last run passed and left the board a
# kernel of those files, whose versions file says VERSIONS.
took() {
    [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
    [ "$(cat "$out/zImage" 2>/dev/null)" = "$1" ] || fail "zImage: $(cat "$out/zImage" 2>/dev/null)"
    [ "$(cat "$out/config" 2>/dev/null)" = "$2" ] || fail "config: $(cat "$out/config" 2>/dev/null)"
    [ "$(cat "$out/versions" 2>/dev/null)" = "$3" ] || fail "versions says '$(cat "$out/versions" 2>/dev/null)'"
}

subject="the newest image of the series"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
[ "$(grep '^apt-get' "$tmp/apt.calls")" = "apt-get download -q $image=6.1.100-1" ] ||
    fail "downloads other than the newest image: $(grep '^apt-get' "$tmp/apt.calls" | tr '\n' ';')"
subject="the same, again"
run
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -q '^apt-get' "$tmp/apt.calls" && fail "downloads again"
[ -s "$tmp/out" ] && fail "says $(cat "$tmp/out")"
subject="the same, after an edit to how kernels are found, fetched and kept"
for script in libexec/get-kernel.sh libexec/find-debian-package.sh libexec/fetch-kernel-image.sh \
    libexec/fetch-debian-package.sh lib/cache.sh lib/boards.sh; do
    echo "# an edit" >>"$copy/tools/$script"
done
run
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -q '^apt-get' "$tmp/apt.calls" && fail "downloads again"
[ -s "$tmp/out" ] && fail "says $(cat "$tmp/out")"

# A copy that fails leaves no kernel that passes for whole: none in .deps
# with a key, no entry in the cache; the next run copies it again.
subject="a copy from the cache that fails"
rm -rf "$copy/.deps/kernels/test-image"
fail_copy_into=$copy/.deps/kernels/ run
[ "$status" -eq 1 ] || fail "status $status, want 1"
[ "$(tail -n 1 "$tmp/err")" = "get-kernel.sh: test-image: cannot copy its kernel from $(echo "$PLLPEEK_CACHE"/kernels/$image-*[0-9a-f]) to .deps/kernels/test-image" ] ||
    fail "does not end on why: $(cat "$tmp/err")"
[ -e "$out/key" ] && fail "leaves a key"
subject="the same, then a run that can copy"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
grep -q '^apt-get' "$tmp/apt.calls" && fail "downloads again"
subject="a copy into the cache that fails"
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
fail_copy_into=$PLLPEEK_CACHE/kernels/ run
[ "$status" -eq 1 ] || fail "status $status, want 1"
[[ $(tail -n 1 "$tmp/err") == "get-kernel.sh: test-image: cannot keep its kernel in $PLLPEEK_CACHE/kernels/$image-"* ]] ||
    fail "does not end on why: $(cat "$tmp/err")"
entries=$(find "$PLLPEEK_CACHE/kernels" -mindepth 1 ! -name '*.lock')
if [ -n "$entries" ] || [ -e "$out" ]; then fail "leaves $entries $(ls "$out" 2>/dev/null)"; fi
subject="the same, then a run that can copy"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
grep -q '^apt-get' "$tmp/apt.calls" || fail "does not fetch it again"

subject="the same, in a new clone, offline"
rm -rf "$copy/.deps"
touch "$tmp/offline"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
rm "$tmp/offline"

subject="a newer image, offline"
rm -rf "$copy/.deps"
{ index "$good" && entry linux-image-6.1.0-10-armmp 6.1.101-1 2222; } >"$tmp/index"
touch "$tmp/offline"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
rm "$tmp/offline"
subject="a newer image that the mirror does not give"
rm -rf "$copy/.deps/kernels/test-image"
run
took "vmlinuz-6.1.0-9-armmp of $image 6.1.100-1" "config-6.1.0-9-armmp of $image 6.1.100-1" \
    "$image 6.1.100-1, Debian's, sha256 $good"
grep -q "^test-image kernel: linux-image-6.1.0-10-armmp 6.1.101-1: cannot fetch .*: 404  Not Found$" "$tmp/out" ||
    fail "does not say which image it passed over and why: $(cat "$tmp/out")"
subject="the same, again"
run
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
grep -q '^apt-get' "$tmp/apt.calls" && fail "asks the mirror again"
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
# A series of which the mirror gives no image: the first image's failure is
# said, or, where the mirror has answered for each that it lacks it, that
# none is left to ask for that day.
missing=linux-image-6.1.0-10-armmp_6.1.101-1_armhf.deb
no_image="get-kernel.sh: test-image: no image of Linux 6.1 can be fetched:"
subject="no image of the series, offline"
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
touch "$tmp/offline"
run
refused "$no_image cannot fetch http://mirror.invalid/$missing: Temporary failure resolving"
rm "$tmp/offline"
subject="no image of the series that the mirror gives"
mv "$tmp/archive/${image}_6.1.100-1_armhf.deb" "$tmp/kept.deb"
run
[ "$status" -eq 1 ] || fail "status $status, want 1"
[ "$(cat "$tmp/err")" = "$no_image cannot fetch http://mirror.invalid/$missing: 404  Not Found" ] ||
    fail "says: $(cat "$tmp/err")"
subject="the same, again"
run
[ "$(cat "$tmp/err")" = "$no_image the mirror has none of them (passed over for a day: .deps/kernels/test-image.unavailable)" ] ||
    fail "says: $(cat "$tmp/err")"
grep -q '^apt-get' "$tmp/apt.calls" && fail "asks the mirror again"
mv "$tmp/kept.deb" "$tmp/archive/${image}_6.1.100-1_armhf.deb"

rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
subject="a package whose sha256 is not the index's"
index 1111 >"$tmp/index"
run
refused "fetch-debian-package.sh: $image 6.1.100-1: sha256 1111 expected (Debian's index), $good came"
index "$good" >"$tmp/index"

subject="an image split into parts"
kernel_line test-image "debian-image linux-image-armmp 6.12"
run
took "vmlinuz of linux-binary-6.12.1+deb13-armmp 6.12.1-1" "config of linux-base-6.12.1+deb13-armmp 6.12.1-1" \
    "$split 6.12.1-1, Debian's, sha256 $split_image
linux-base-6.12.1+deb13-armmp 6.12.1-1, Debian's, sha256 $split_base
linux-binary-6.12.1+deb13-armmp 6.12.1-1, Debian's, sha256 $split_binary"
grep -q 'linux-modules-' "$tmp/apt.calls" && fail "downloads the modules"

# follow_advice BOARD: makes the changes to BOARD's board.conf that the last
# run's message named, at the lines it named, and runs again.
follow_advice() {
    local advice='change (kernel=.*) to (kernel=.*) \(board/([^,]*), line ([0-9]+)\) and (Linux .*) to (Linux .*)'
    advice+=' in its about line \(board/([^,]*), line ([0-9]+)\)$'
    if ! [[ $(cat "$tmp/err") =~ $advice ]]; then
        fail "names no change to make: $(cat "$tmp/err")"
        return
    fi
    local m=("${BASH_REMATCH[@]}")
    if [ "${m[3]}" != "$1/board.conf" ] || [ "${m[7]}" != "$1/board.conf" ]; then
        fail "names another file: $(cat "$tmp/err")"
    fi
    [ "$(sed -n "${m[4]}p" "$copy/board/${m[3]}")" = "${m[1]}" ] || fail "names a line that board.conf lacks: ${m[1]}"
    sed -i "${m[4]}s/^${m[1]}\$/${m[2]}/; ${m[8]}s/${m[5]}/${m[6]}/" "$copy/board/${m[3]}"
    run "$1"
}

subject="a series of the image that the index lacks"
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
kernel_line test-image "debian-image linux-image-armmp 6.2"
run
refused "get-kernel.sh: test-image: Debian's archive has no linux-image-armmp of Linux 6.2; its newest is Linux 6.12:\
 change kernel=debian-image linux-image-armmp 6.2 to kernel=debian-image linux-image-armmp 6.12\
 (board/test-image/board.conf, line 2) and Linux 6.2 to Linux 6.12 in its about line (board/test-image/board.conf, line 1)"
subject="the image's board, changed as it says"
follow_advice test-image
[ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
[ "$(cat "$out/zImage" 2>/dev/null)" = "vmlinuz of linux-binary-6.12.1+deb13-armmp 6.12.1-1" ] || fail "no zImage of 6.12"

# A board built from Debian's Linux source: the index knows no source of its
# series. Nothing is built: the test's index holds no source to build.
cp -R "$copy/board/test-image" "$copy/board/test-source"
kernel_line test-source "debian-source linux-source-6.2"
subject="a series of Debian's Linux source that the index lacks"
rm -rf "$PLLPEEK_CACHE" "$copy/.deps"
run test-source
refused "get-kernel.sh: test-source: Debian's archive has no linux-source-6.2; its newest is linux-source-6.12:\
 change kernel=debian-source linux-source-6.2 to kernel=debian-source linux-source-6.12\
 (board/test-source/board.conf, line 2) and Linux 6.2 to Linux 6.12 in its about line (board/test-source/board.conf, line 1)"

# Asked for through tools/emulated-board.sh, the board that cannot be had
# ends on that line, in either form of --kernel: nothing is added after it.
gone="get-kernel.sh: test-source: Debian's archive has no linux-source-6.2"
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\050\000' >"$tmp/arm-elf"
chmod +x "$tmp/arm-elf"
for form in "--kernel test-source" "--kernel=test-source"; do
    subject="emulated-board.sh $form, whose series is gone"
    # shellcheck disable=SC2086 # the form's words
    (cd "$copy" && tools/emulated-board.sh $form --pllpeek "$tmp/arm-elf") </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 2 ] || fail "status $status, want 2"
    [[ $(tail -n 1 "$tmp/err") == "$gone;"* ]] || fail "does not end on why: $(cat "$tmp/err")"
done

subject="an image of which the index has no series"
kernel_line test-image "debian-image linux-image-nonesuch 6.1"
run
refused "get-kernel.sh: test-image: Debian's archive has no linux-image-nonesuch of Linux 6.1, nor any other series of it"

finish "Debian kernel checks" "a Debian kernel image is taken as Debian's index records it, and refused in one line\
 otherwise; a series Debian no longer has is refused in one line that names the change to make"
