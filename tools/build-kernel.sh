#!/usr/bin/env bash
# Builds the ARM9 board's kernels; --help tells how. Each kernel's result is
# zImage, integratorcp.dtb, config and the versions that went in, cached
# under a key of everything that goes into it.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: tools/build-kernel.sh KIND...

Builds the ARM9 board's kernels (qemu's Integrator/CP, an ARM926) from
Debian 12's linux-source-6.1, each once, into .deps/kernels/KIND. KIND is
  arm9-oabi    old ABI only (CONFIG_AEABI=n), as many ARM9 boards' kernels
  arm9-eabi    EABI with the old ABI's calls too (CONFIG_OABI_COMPAT=y)
  arm9-2.6.14  old ABI only, entering system calls as Linux 2.6.14 did
               (patches/linux)
A build takes about two minutes on two cores; its result is kept in
${PLLPEEK_CACHE:-~/.cache/pllpeek}/kernels for other clones on this machine.
EOF
}
case ${1:-} in
-h | --help) usage; exit 0 ;;
"") echo "tools/build-kernel.sh: name a kernel (see --help)" >&2; exit 2 ;;
esac

abi_config() {
    case $1 in
    arm9-oabi | arm9-2.6.14) echo "# CONFIG_AEABI is not set" ;;
    arm9-eabi) printf '%s\n' CONFIG_AEABI=y CONFIG_OABI_COMPAT=y ;;
    *) echo "tools/build-kernel.sh: no kernel '$1' (arm9-oabi, arm9-eabi, arm9-2.6.14)" >&2; return 2 ;;
    esac
}
for kind in "$@"; do abi_config "$kind" >/dev/null || exit 2; done

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
deps=$top/.deps
source "$here/lib/work-trees.sh"
source "$here/lib/slow-notice.sh"
cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/kernels
package=linux-source-6.1

# The patches of a kind, applied to the shared source for its build alone.
kind_patches() {
    [ "$1" != arm9-2.6.14 ] || printf '%s\n' "$top"/patches/linux/*.patch
}

# The package that apt would fetch now: its version and checksum.
read -r version sha256 < <("$here/debian-apt.sh" apt-cache show "$package" |
    awk '/^Version:/ { v = $2 } /^SHA256:/ { print v, $2 }' | sort -V | tail -n 1)
[ -n "${sha256:-}" ] || { echo "$0: Debian has no $package" >&2; exit 1; }
compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
timestamp=
[ -z "${SOURCE_DATE_EPOCH:-}" ] || timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH")

remove_left_over_work_trees
source_tree=
# Fetches and unpacks the source once per run, into $source_tree.
unpack_source() {
    [ -z "$source_tree" ] || return 0
    new_work_tree linux-source
    source_tree=$work_tree
    (cd "$source_tree" && "$here/debian-apt.sh" apt-get download -q "$package=$version" >/dev/null)
    dpkg-deb --fsys-tarfile "$source_tree"/"$package"_*.deb |
        tar -xO "./usr/src/$package.tar.xz" | tar -xJ -C "$source_tree"
    rm "$source_tree"/"$package"_*.deb
}

for kind in "$@"; do
    abi=$(abi_config "$kind")
    mapfile -t patches < <(kind_patches "$kind")
    out=$deps/kernels/$kind
    key=$(
        echo "$package $version $sha256"
        echo "$compiler"
        echo "$timestamp"
        cat "$top/board/kernel-arm9.config"
        echo "$abi"
        cat ${patches[@]+"${patches[@]}"} /dev/null
        cat "$0"
    )
    key=$(sha256sum <<<"$key" | cut -c1-16)
    [ -f "$out/key" ] && [ "$(cat "$out/key")" = "$key" ] && continue

    lock_cache_entry "$cache/$kind-$key" "$kind kernel"
    if [ ! -f "$cache/$kind-$key/zImage" ]; then
        echo "$kind kernel: building it from Debian 12's $package $version, once (a few minutes)"
        start=$SECONDS
        unpack_source
        new_work_tree kernel-build
        build=$work_tree
        cat "$top/board/kernel-arm9.config" - <<<"$abi" >"$build/fragment.config"
        for patch in ${patches[@]+"${patches[@]}"}; do
            patch -d "$source_tree/$package" -p1 --forward --no-backup-if-mismatch -s -i "$patch"
        done
        export ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_USER=pllpeek KBUILD_BUILD_HOST=pllpeek
        [ -z "$timestamp" ] || export KBUILD_BUILD_TIMESTAMP="$timestamp"
        slow_notice_start "$kind kernel" 130
        if ! { make -C "$source_tree/$package" O="$build" KCONFIG_ALLCONFIG="$build/fragment.config" allnoconfig &&
            make -C "$source_tree/$package" O="$build" -j"$(nproc)" zImage integratorcp.dtb; } >"$build/log" 2>&1; then
            tail -n 30 "$build/log" >&2
            echo "$0: the $kind kernel did not build; the end of its log is above" >&2
            exit 1
        fi
        slow_notice_stop
        # Every line of the fragment must have held: a misspelt or unmet option
        # would give a kernel that boots without it.
        while read -r line; do
            [[ $line == CONFIG_* || $line == "# CONFIG_"*" is not set" ]] || continue
            grep -qxF "$line" "$build/.config" || { echo "$0: $kind: $line did not hold" >&2; exit 1; }
        done <"$build/fragment.config"
        for ((i = ${#patches[@]} - 1; i >= 0; i--)); do
            patch -d "$source_tree/$package" -p1 -R --no-backup-if-mismatch -s -i "${patches[i]}"
        done
        mkdir "$build/result"
        cp "$build/arch/arm/boot/zImage" "$build/arch/arm/boot/dts/integratorcp.dtb" "$build/result/"
        cp "$build/.config" "$build/result/config"
        printf '%s\n' "$package $version" "$compiler" >"$build/result/versions"
        put_cache_entry "$build/result" "$cache/$kind-$key"
        rm -rf "$build"
        echo "$kind kernel: built in $((SECONDS - start)) s"
    fi
    unlock_cache_entry "$cache/$kind-$key"
    rm -rf "$out" && mkdir -p "$out"
    cp "$cache/$kind-$key"/* "$out/"
    echo "$key" >"$out/key"
done
