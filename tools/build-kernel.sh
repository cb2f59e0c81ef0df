#!/usr/bin/env bash
# Builds the kernels of the ARM9 board, qemu's Integrator/CP (an ARM926),
# from Debian's linux-source-6.1 with Debian's cross compiler, into
# .deps/kernels/KIND: zImage, integratorcp.dtb, config and the versions that
# went in.
#   build-kernel.sh KIND...
#     arm9-oabi  old ABI only (CONFIG_AEABI=n), as many ARM9 boards' kernels
#     arm9-eabi  EABI with the old ABI's calls too (CONFIG_OABI_COMPAT=y)
# A build takes 5-8 minutes on two cores. Its result is also kept in
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/kernels, under a key of everything that
# goes into it, so that another clone on this machine reuses it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")
deps=$top/.deps
cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/kernels
package=linux-source-6.1

[ $# -gt 0 ] || { echo "usage: $0 arm9-oabi|arm9-eabi..." >&2; exit 2; }

abi_config() {
    case $1 in
    arm9-oabi) echo "# CONFIG_AEABI is not set" ;;
    arm9-eabi) printf '%s\n' CONFIG_AEABI=y CONFIG_OABI_COMPAT=y ;;
    *) echo "$0: no kernel '$1' (arm9-oabi, arm9-eabi)" >&2; return 2 ;;
    esac
}

# The package that apt would fetch now: its version and checksum.
read -r version sha256 < <("$here/debian-apt.sh" apt-cache show "$package" |
    awk '/^Version:/ { v = $2 } /^SHA256:/ { print v, $2 }' | sort -V | tail -n 1)
[ -n "${sha256:-}" ] || { echo "$0: Debian has no $package" >&2; exit 1; }
compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
timestamp=
[ -z "${SOURCE_DATE_EPOCH:-}" ] || timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH")

source_tree=
# Fetches and unpacks the source once per run, into $source_tree.
unpack_source() {
    [ -z "$source_tree" ] || return 0
    mkdir -p "$deps"
    source_tree=$(mktemp -d "$deps/linux-source.XXXXXX")
    (cd "$source_tree" && "$here/debian-apt.sh" apt-get download -q "$package=$version" >/dev/null)
    dpkg-deb --fsys-tarfile "$source_tree"/"$package"_*.deb |
        tar -xO "./usr/src/$package.tar.xz" | tar -xJ -C "$source_tree"
    rm "$source_tree"/"$package"_*.deb
}
trap '[ -z "$source_tree" ] || rm -rf "$source_tree"' EXIT

for kind in "$@"; do
    abi=$(abi_config "$kind")
    out=$deps/kernels/$kind
    key=$(
        echo "$package $version $sha256"
        echo "$compiler"
        echo "$timestamp"
        cat "$top/board/kernel-arm9.config"
        echo "$abi"
        cat "$0"
    )
    key=$(sha256sum <<<"$key" | cut -c1-16)
    [ -f "$out/key" ] && [ "$(cat "$out/key")" = "$key" ] && continue

    if [ ! -f "$cache/$kind-$key/zImage" ]; then
        echo "$kind kernel: building it from Debian's $package $version, once (5-8 minutes)"
        start=$SECONDS
        unpack_source
        build=$(mktemp -d "$deps/kernel-build.XXXXXX")
        cat "$top/board/kernel-arm9.config" - <<<"$abi" >"$build/fragment.config"
        export ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_USER=pllpeek KBUILD_BUILD_HOST=pllpeek
        [ -z "$timestamp" ] || export KBUILD_BUILD_TIMESTAMP="$timestamp"
        if ! { make -C "$source_tree/$package" O="$build" KCONFIG_ALLCONFIG="$build/fragment.config" allnoconfig &&
            make -C "$source_tree/$package" O="$build" -j"$(nproc)" zImage integratorcp.dtb; } >"$build/log" 2>&1; then
            tail -n 30 "$build/log" >&2
            echo "$0: the $kind kernel did not build; the whole log is $build/log" >&2
            exit 1
        fi
        # Every line of the fragment must have held: a misspelt or unmet option
        # would give a kernel that boots without it.
        while read -r line; do
            [[ $line == CONFIG_* || $line == "# CONFIG_"*" is not set" ]] || continue
            grep -qxF "$line" "$build/.config" || { echo "$0: $kind: $line did not hold" >&2; exit 1; }
        done <"$build/fragment.config"
        staged=$(mktemp -d "$deps/kernel.XXXXXX")
        cp "$build/arch/arm/boot/zImage" "$build/arch/arm/boot/dts/integratorcp.dtb" "$staged/"
        cp "$build/.config" "$staged/config"
        printf '%s\n' "$package $version" "$compiler" >"$staged/versions"
        rm -rf "$build"
        mkdir -p "$cache"
        rm -rf "$cache/$kind-$key" && cp -r "$staged" "$cache/$kind-$key" && rm -rf "$staged"
        echo "$kind kernel: built in $((SECONDS - start)) s"
    fi
    rm -rf "$out" && mkdir -p "$out"
    cp "$cache/$kind-$key"/* "$out/"
    echo "$key" >"$out/key"
done
