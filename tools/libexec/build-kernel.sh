#!/usr/bin/env bash
# usage: tools/libexec/build-kernel.sh [--config FRAGMENT]... [--patch PATCH]... [--cc FLAGS]
#                                     [--dtb DTB] [--usual SECONDS] NAME SOURCE RESULT
#
# Builds a kernel, NAME in what it says, from the Linux source tree SOURCE
# into the directory RESULT: zImage, config and, given DTB, that device tree
# from arch/arm/boot/dts. SOURCE is left as it is, for other kernels built
# from it: the patches go into a copy of it, in their order. The
# configuration is the fragments, in their order, on top of allnoconfig; a
# kernel whose configurator is older than KCONFIG_ALLCONFIG (2.6.14's) has
# the fragments' lines put in place of allnoconfig's own, and oldconfig give
# the options they bring their defaults. Every line of the fragments must
# hold in the configuration: one that does not stops the build before make,
# in one line that names it. The compiler is arm-linux-gnueabi-gcc with
# FLAGS before the kernel's own; SOURCE_DATE_EPOCH, where set, is the build's
# time. A build that takes more than twice SECONDS (150 by default) says so.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"
source "$here/../lib/work-trees.sh"
source "$here/../lib/slow-notice.sh"

option_config=() option_patch=() option_cc='' option_dtb='' option_usual=150
parse_options 'config=* patch=* cc= dtb= usual=' "$@"
[ ${#arguments[@]} -eq 3 ] || usage_error "give NAME SOURCE RESULT (see --help)"
set -- "${arguments[@]}"
kind=$1 source=$2 result=$3
for file in ${option_config[@]+"${option_config[@]}"} ${option_patch[@]+"${option_patch[@]}"}; do
    [ -f "$file" ] || usage_error "no file $file"
done
[[ $option_usual =~ ^[1-9][0-9]*$ ]] || usage_error "--usual takes seconds, not '$option_usual'"
[ -f "$source/Makefile" ] || die "$source holds no Linux source"
[ -d "$result" ] || die "no directory $result"

# log WHAT COMMAND...: runs COMMAND, its output to the build's log; where it
# fails, shows the end of the log, then its first errors, which a parallel
# make leaves under the other jobs' output, and ends, saying that the kernel
# did not WHAT.
log() {
    local what=$1
    shift
    if ! "$@" >>"$build/log" 2>&1; then
        tail -n 30 "$build/log" >&2
        grep -m 5 -E ': (fatal )?([Ee]rror|undefined reference)' "$build/log" >&2 || true
        die "$kind: did not $what; the end of its log and its first errors are above"
    fi
}

# configure: the configuration in $build, from the fragments.
configure() {
    if grep -q KCONFIG_ALLCONFIG "$linux/scripts/kconfig/conf.c"; then
        make -C "$linux" O="$build" KCONFIG_ALLCONFIG="$build/fragment.config" allnoconfig
        return
    fi
    make -C "$linux" O="$build" allnoconfig &&
        sed -n 's/^\(CONFIG_[A-Z0-9_]*\)=.*/\1/p; s/^# \(CONFIG_[A-Z0-9_]*\) is not set$/\1/p' \
            "$build/fragment.config" >"$build/fragment.names" &&
        { grep -vwF -f "$build/fragment.names" "$build/.config"; cat "$build/fragment.config"; } >"$build/.config.new" &&
        mv "$build/.config.new" "$build/.config" &&
        make -C "$linux" O="$build" oldconfig </dev/null
}

new_work_tree kernel-build
build=$work_tree/build linux=$work_tree/linux
mkdir "$build"
cp -al "$source" "$linux"
for patch in ${option_patch[@]+"${option_patch[@]}"}; do
    log "take ${patch##*/}" patch -d "$linux" -p1 --forward --no-backup-if-mismatch -s -i "$patch"
done
cat ${option_config[@]+"${option_config[@]}"} </dev/null >"$build/fragment.config"

slow_notice_start "$kind kernel" "$option_usual"
export ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_USER=pllpeek KBUILD_BUILD_HOST=pllpeek
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    KBUILD_BUILD_TIMESTAMP=$(date -u -d "@$SOURCE_DATE_EPOCH")
    export KBUILD_BUILD_TIMESTAMP
fi
log configure configure
# A misspelt or unmet option would give a kernel that boots without it.
while read -r line; do
    [[ $line == CONFIG_* || $line == "# CONFIG_"*" is not set" ]] || continue
    grep -qxF "$line" "$build/.config" || die "$kind: $line did not hold"
done <"$build/fragment.config"
make_args=(zImage ${option_dtb:+"$option_dtb"})
[ -z "$option_cc" ] || make_args+=(CC="arm-linux-gnueabi-gcc $option_cc")
log build make -C "$linux" O="$build" -j"$(nproc)" "${make_args[@]}"
slow_notice_stop

cp "$build/arch/arm/boot/zImage" "$result/zImage"
cp "$build/.config" "$result/config"
[ -z "$option_dtb" ] || cp "$build/arch/arm/boot/dts/$option_dtb" "$result/"
