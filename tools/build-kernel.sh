#!/usr/bin/env bash
# Builds the ARM9 board's kernels; --help tells how. Each kernel's result is
# its zImage (and the device tree that a 6.1 kernel boots with), its config
# and the versions that went in, cached under a key of everything that goes
# into it.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: tools/build-kernel.sh KIND...

Builds the ARM9 board's kernels (qemu's Integrator/CP, an ARM926), each
once, into .deps/kernels/KIND. KIND is
  arm9-oabi    Linux 6.1, old ABI only (CONFIG_AEABI=n), as many ARM9
               boards' kernels
  arm9-eabi    Linux 6.1, EABI with the old ABI's calls too
               (CONFIG_OABI_COMPAT=y)
  arm9-2.6.14  Linux 2.6.14 itself, which has the old ABI only, with the
               patches in patches/linux-2.6.14 that today's compilers need
The 6.1 kernels come from Debian 12's linux-source-6.1, about two minutes
each on two cores; 2.6.14 from its release tarball
(tools/fetch-linux-2.6.14.sh), under a minute. Each result is kept in
${PLLPEEK_CACHE:-~/.cache/pllpeek}/kernels for other clones on this machine.
EOF
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
"") echo "tools/build-kernel.sh: name a kernel (see --help)" >&2; exit 2 ;;
esac
for kind in "$@"; do
    case $kind in
    arm9-oabi | arm9-eabi | arm9-2.6.14) ;;
    *) echo "tools/build-kernel.sh: no kernel '$kind' (arm9-oabi, arm9-eabi, arm9-2.6.14)" >&2; exit 2 ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
deps=$top/.deps
source "$here/lib/work-trees.sh"
source "$here/lib/slow-notice.sh"
cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/kernels
package="linux-source-6.1"
compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
timestamp=
[ -z "${SOURCE_DATE_EPOCH:-}" ] || timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH")

# The flags that later kernels give newer compilers, for 2.6.14's code: C89
# with GNU inline semantics; no position-independent code or stack
# protector, which a distribution's GCC may turn on; none of the
# optimisations that code from 2005 did not expect. In CC, so that they come
# before the kernel's own: the decompressor's -fpic must still win.
old_kernel_cc="arm-linux-gnueabi-gcc -std=gnu89 -fno-pie -fno-stack-protector -fno-strict-overflow"
old_kernel_cc+=" -fno-delete-null-pointer-checks"

# kind_config KIND: the configuration lines of a kind, on top of allnoconfig.
kind_config() {
    case $1 in
    arm9-oabi) cat "$top/board/kernel-arm9.config" - <<<"# CONFIG_AEABI is not set" ;;
    arm9-eabi) cat "$top/board/kernel-arm9.config" - <<<$'CONFIG_AEABI=y\nCONFIG_OABI_COMPAT=y' ;;
    arm9-2.6.14) cat "$top/board/kernel-2.6.14.config" ;;
    esac
}

# Linux 6.1, once asked for: the package that apt would fetch now, its
# version and checksum.
version="" sha256=""
linux61_version() {
    [ -z "$version" ] || return 0
    read -r version sha256 < <("$here/debian-apt.sh" apt-cache show "$package" |
        awk '/^Version:/ { v = $2 } /^SHA256:/ { print v, $2 }' | sort -V | tail -n 1)
    [ -n "$sha256" ] || { echo "$0: Debian has no $package" >&2; exit 1; }
}

# kind_inputs KIND: what goes into a kind's kernel but the script itself.
kind_inputs() {
    if [ "$1" = arm9-2.6.14 ]; then
        grep ' linux-2\.6\.14\.tar\.' "$top/patches/inputs.hash"
        cat "$top"/patches/linux-2.6.14/*.patch
    else
        echo "$package $version $sha256"
    fi
    echo "$compiler"
    echo "$timestamp"
    kind_config "$1"
}

remove_left_over_work_trees
linux61_tree=
# unpack_linux61: fetches and unpacks 6.1's source once per run, for both its
# kinds, and leaves its top in $linux.
unpack_linux61() {
    if [ -z "$linux61_tree" ]; then
        new_work_tree linux-source
        linux61_tree=$work_tree
        (cd "$linux61_tree" && "$here/debian-apt.sh" apt-get download -q "$package=$version" >/dev/null)
        dpkg-deb --fsys-tarfile "$linux61_tree"/"$package"_*.deb |
            tar -xO "./usr/src/$package.tar.xz" | tar -xJ -C "$linux61_tree"
        rm "$linux61_tree"/"$package"_*.deb
    fi
    linux=$linux61_tree/$package
}

# unpack_linux_2614 TARBALL: unpacks 2.6.14's release and patches it, in a
# tree of this build's own; leaves its top in $linux.
unpack_linux_2614() {
    new_work_tree linux-source
    tar -xf "$1" -C "$work_tree"
    linux=$work_tree/linux-2.6.14
    for patch in "$top"/patches/linux-2.6.14/*.patch; do
        patch -d "$linux" -p1 --forward --no-backup-if-mismatch -s -i "$patch"
    done
}

# configure KIND BUILD: the kernel's configuration in BUILD, from the
# kind's lines on top of allnoconfig. 2.6.14's configurator takes no such
# lines: there they replace allnoconfig's own, and oldconfig gives the
# options they bring their defaults.
configure() {
    local build=$2
    kind_config "$1" >"$build/fragment.config"
    if [ "$1" != arm9-2.6.14 ]; then
        make -C "$linux" O="$build" KCONFIG_ALLCONFIG="$build/fragment.config" allnoconfig
        return
    fi
    make -C "$linux" O="$build" allnoconfig
    sed -n 's/^\(CONFIG_[A-Z0-9_]*\)=.*/\1/p; s/^# \(CONFIG_[A-Z0-9_]*\) is not set$/\1/p' \
        "$build/fragment.config" >"$build/fragment.names"
    { grep -vwF -f "$build/fragment.names" "$build/.config"; cat "$build/fragment.config"; } >"$build/.config.new"
    mv "$build/.config.new" "$build/.config"
    make -C "$linux" O="$build" oldconfig </dev/null
}

for kind in "$@"; do
    out=$deps/kernels/$kind
    [ "$kind" = arm9-2.6.14 ] || linux61_version
    key=$(kind_inputs "$kind"; cat "$0")
    key=$(sha256sum <<<"$key" | cut -c1-16)
    [ -f "$out/key" ] && [ "$(cat "$out/key")" = "$key" ] && continue

    lock_cache_entry "$cache/$kind-$key" "$kind kernel"
    if [ ! -f "$cache/$kind-$key/zImage" ]; then
        start=$SECONDS
        export ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_USER=pllpeek KBUILD_BUILD_HOST=pllpeek
        [ -z "$timestamp" ] || export KBUILD_BUILD_TIMESTAMP="$timestamp"
        if [ "$kind" = arm9-2.6.14 ]; then
            tarball=$("$here/fetch-linux-2.6.14.sh")
            echo "$kind kernel: building Linux 2.6.14 from ${tarball##*/}, once (under a minute)"
            unpack_linux_2614 "$tarball"
            make_args=(CC="$old_kernel_cc" zImage) results=(zImage) usual=60
            versions=("Linux 2.6.14, ${tarball##*/} sha256 $(sha256sum <"$tarball" | cut -d' ' -f1)")
        else
            echo "$kind kernel: building it from Debian 12's $package $version, once (a few minutes)"
            unpack_linux61
            make_args=(zImage integratorcp.dtb) results=(zImage dts/integratorcp.dtb) usual=130
            versions=("$package $version")
        fi
        new_work_tree kernel-build
        build=$work_tree
        slow_notice_start "$kind kernel" "$usual"
        if ! { configure "$kind" "$build" && make -C "$linux" O="$build" -j"$(nproc)" "${make_args[@]}"; } \
            >"$build/log" 2>&1; then
            tail -n 30 "$build/log" >&2
            echo "$0: the $kind kernel did not build; the end of its log is above" >&2
            exit 1
        fi
        slow_notice_stop
        # Every line of the kind's configuration must have held: a misspelt
        # or unmet option would give a kernel that boots without it.
        while read -r line; do
            [[ $line == CONFIG_* || $line == "# CONFIG_"*" is not set" ]] || continue
            grep -qxF "$line" "$build/.config" || { echo "$0: $kind: $line did not hold" >&2; exit 1; }
        done <"$build/fragment.config"
        mkdir "$build/result"
        cp "${results[@]/#/$build/arch/arm/boot/}" "$build/result/"
        cp "$build/.config" "$build/result/config"
        printf '%s\n' "${versions[@]}" "$compiler" >"$build/result/versions"
        put_cache_entry "$build/result" "$cache/$kind-$key"
        rm -rf "$build"
        echo "$kind kernel: built in $((SECONDS - start)) s"
    fi
    unlock_cache_entry "$cache/$kind-$key"
    rm -rf "$out" && mkdir -p "$out"
    cp "$cache/$kind-$key"/* "$out/"
    echo "$key" >"$out/key"
done
