#!/usr/bin/env bash
# usage: tools/libexec/get-kernel.sh KIND...|--all
#
# Brings the kernel of each board KIND (a folder of board/), or of every
# board, into .deps/kernels/KIND: its zImage, the device tree it boots with,
# its configuration and the versions that went in. A Debian kernel image is
# fetched (seconds): the newest of its series that the mirror gives. A kernel
# built from a Debian linux-source package takes a few minutes on two cores,
# one from a Linux release under a minute (tools/libexec/fetch-linux.sh tells
# where it finds the release); boards built from one source share its
# download and, in one run, its unpacked tree. Each kernel is kept in
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/kernels, under a key of all that it is
# made from (tools/lib/kernel-inputs.sh), for other clones on this machine:
# boards whose kernels are made from the same have one kernel. A board whose
# series Debian's archive no longer has is refused in one line that names
# the lines to change.

# The driver of the commands of one job each: find-debian-package.sh finds a
# Debian kernel, fetch-kernel-image.sh fetches an image, fetch-linux.sh and
# fetch-debian-package.sh a source, build-kernel.sh builds it. A command that
# fails has said why, and the driver adds nothing. Each step takes what it
# needs as arguments; the one thing the driver keeps from board to board is
# the source tree it unpacked last.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$(dirname "$here")")
source "$here/../lib/command.sh"
source "$here/../lib/boards.sh"
source "$here/../lib/cache.sh"
source "$here/../lib/hash-check.sh"
source "$here/../lib/kernel-inputs.sh"
source "$here/../lib/work-trees.sh"

option_all=no
parse_options all "$@"
kinds=(${arguments[@]+"${arguments[@]}"})
if [ "$option_all" = yes ]; then
    [ ${#kinds[@]} -eq 0 ] || usage_error "--all takes no board"
    mapfile -t kinds < <(board_kinds)
fi
[ ${#kinds[@]} -ne 0 ] || usage_error "name a board, or --all (see --help)"
# Those built from a release first, whose source may be missing; then the
# others, the boards of one source side by side, so that it is unpacked once.
order=()
for kind in "${kinds[@]}"; do
    load_board "$kind" || exit 2
    rank=1
    [ "$board_kernel_from" != release ] || rank=0
    order+=("$rank ${board_kernel// /_} $kind")
done
mapfile -t kinds < <(printf '%s\n' "${order[@]}" | sort | cut -d' ' -f3)

compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
unpacked_from='' unpacked=''

# entry_of NAME PINNED: the cache entry, NAME-KEY, of the board's kernel made
# from what PINNED pins.
entry_of() {
    echo "$pllpeek_cache/kernels/$1-$(kernel_inputs "$2" "$compiler" | sha256sum | cut -c1-16)"
}

# install ENTRY: .deps/kernels/KIND from the cache's ENTRY, whose lock it
# then lets go.
install() {
    local out=$top/.deps/kernels/$kind
    install_cache_entry "$1" "$out" "${1##*-}" || die "$kind: cannot copy its kernel from $1 to ${out#"$top"/}"
    unlock_cache_entry "$1"
}

# keep RESULT ENTRY MADE START: the kernel in RESULT, MADE (fetched, built)
# since START, into the cache as ENTRY, whose lock it needs.
keep() {
    put_cache_entry "$1" "$2" || die "$kind: cannot keep its kernel in $2"
    rm -rf "$1"
    echo "$kind kernel: $3 in $((SECONDS - $4)) s"
}

# moved_on NEWEST: Debian's index has no kernel of the board's series, and
# NEWEST, its kernel line for the newest series the index has, if any.
moved_on() {
    local wanted=$board_kernel_package newest=${1##* } series=${1##*[ -]}
    if [ "$board_kernel_from" = debian-image ]; then
        wanted+=" of Linux $board_kernel_series" newest="Linux $series"
    fi
    [ -n "$1" ] || die "$kind: Debian's archive has no $wanted, nor any other series of it"
    die "$kind: Debian's archive has no $wanted; its newest is $newest: change kernel=$board_kernel to kernel=$1" \
        "($board_kernel_at) and Linux $board_linux_version to Linux $series in its about line ($board_about_at)"
}

# debian_kernel ARGUMENTS...: what find-debian-package.sh finds for the
# board; where Debian's index has moved on, says so and ends.
debian_kernel() {
    local status=0 found
    found=$("$here/find-debian-package.sh" "$@") || status=$?
    [ "$status" -ne 3 ] || moved_on "$found"
    [ "$status" -eq 0 ] || exit 1
    echo "$found"
}

# take_built NAME PINNED: the board's kernel, built from its source, which
# PINNED pins: the tree that the last board built from the same source left
# unpacked, else its tarball or Debian's package, fetched once.
take_built() {
    local entry file provenance start=$SECONDS options package version sha256
    entry=$(entry_of "$1" "$2")
    [ "$(cat "$top/.deps/kernels/$kind/key" 2>/dev/null)" != "${entry##*-}" ] || return 0
    lock_cache_entry "$entry" "$kind kernel"
    if [ ! -f "$entry/zImage" ]; then
        if [ "$board_kernel_from" = release ]; then
            file=$("$here/fetch-linux.sh" "$board_kernel_pins")
            provenance="Linux $board_linux_version, ${file##*/} sha256 $(sha256_of "$file")"
            echo "$kind kernel: building Linux $board_linux_version from ${file##*/}, once (under a minute)"
        else
            read -r package version sha256 _ <<<"$2"
            # shellcheck disable=SC2086 # the package's four words
            file=$("$here/fetch-debian-source.sh" $2)
            provenance="$package $version, Debian's, sha256 $sha256"
            echo "$kind kernel: building it from Debian's $package $version, once (a few minutes)"
        fi
        if [ "$file" != "$unpacked_from" ]; then
            [ -z "$unpacked_from" ] || rm -rf "$(dirname "$unpacked")"
            new_work_tree linux-source
            unpacked=$work_tree/$1 unpacked_from=$file
            if [ "$board_kernel_from" = release ]; then
                tar -xf "$file" -C "$work_tree"
            else
                # Debian's tarball is xz in blocks, which xz unpacks on every core.
                dpkg-deb --fsys-tarfile "$file" | tar -xO "./usr/src/$1.tar.xz" | xz -T0 -dc | tar -x -C "$work_tree"
            fi
        fi
        options=(--cc "$board_cc" --dtb "$board_dtb")
        [ "$board_kernel_from" != release ] || options+=(--usual 60)
        for file in ${board_config[@]+"${board_config[@]}"}; do options+=(--config "$file"); done
        for file in ${board_patches[@]+"${board_patches[@]}"}; do options+=(--patch "$file"); done
        new_work_tree kernel-result
        "$here/build-kernel.sh" "${options[@]}" "$kind" "$unpacked" "$work_tree"
        printf '%s\n' "$provenance" "$compiler" >"$work_tree/versions"
        keep "$work_tree" "$entry" built "$start"
    fi
    install "$entry"
}

# take_image: the newest image of the board's series that the mirror gives:
# a mirror may not give, or not yet, one that Debian's index names. One that
# it answered it has not is passed over, without asking, for a day.
take_image() {
    local unavailable=$top/.deps/kernels/$kind.unavailable found parts=() line package version size entry
    local total status said first='' start=$SECONDS
    [ -z "$(find "$unavailable" -mmin +1440 2>/dev/null)" ] || rm -f "$unavailable"
    found=$(debian_kernel debian-image "$board_kernel_package" "$board_kernel_series")
    while IFS= read -r line; do
        [ -z "$line" ] || { parts+=("$line") && continue; }
        read -r package version _ <<<"${parts[0]}"
        if ! grep -qxF "$package $version" "$unavailable" 2>/dev/null; then
            entry=$(entry_of "$package" "$(printf '%s\n' "${parts[@]}")")
            [ "$(cat "$top/.deps/kernels/$kind/key" 2>/dev/null)" != "${entry##*-}" ] || return 0
            lock_cache_entry "$entry" "$kind kernel"
            if [ -f "$entry/zImage" ]; then
                install "$entry"
                return 0
            fi
            total=0
            for line in "${parts[@]}"; do read -r _ _ _ size <<<"$line" && total=$((total + size)); done
            echo "$kind kernel: fetching $package $version from Debian ($((total / 1000000)) MB)"
            new_work_tree kernel-result
            status=0
            said=$("$here/fetch-kernel-image.sh" "$work_tree" "${parts[@]}" 2>&1 >/dev/null) || status=$?
            if [ "$status" -eq 0 ]; then
                keep "$work_tree" "$entry" fetched "$start"
                install "$entry"
                return 0
            fi
            [ "$status" -eq 3 ] || { echo "$said" >&2 && exit 1; }
            rm -rf "$work_tree"
            unlock_cache_entry "$entry"
            said=${said#*: } first=${first:-$said}
            echo "$kind kernel: $package $version: $said"
            [[ $said != *" 404 "* ]] || { mkdir -p "$(dirname "$unavailable")" && echo "$package $version" >>"$unavailable"; }
        fi
        parts=()
    done <<<"$found"$'\n'
    die "$kind: no image of Linux $board_kernel_series can be fetched:" \
        "${first:-the mirror has none of them (passed over for a day: ${unavailable#"$top"/})}"
}

remove_left_over_work_trees
for kind in "${kinds[@]}"; do
    load_board "$kind"
    case $board_kernel_from in
    debian-image) take_image ;;
    debian-source)
        found=$(debian_kernel debian-source "$board_kernel_package")
        take_built "$board_kernel_package" "$found"
        ;;
    release)
        pins=$(grep -v '^#' "$board_kernel_pins")
        take_built "linux-$board_linux_version" "$pins"
        ;;
    esac
done
