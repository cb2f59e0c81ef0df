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
# made from (tools/lib/kernel-inputs.sh), for other clones on this machine.
# A board whose series Debian's archive no longer has is refused in one line
# that names the board.conf line to change.

# The driver of the commands of one job each: find-debian-package.sh finds a
# Debian kernel, fetch-kernel-image.sh fetches an image, fetch-linux.sh and
# fetch-debian-package.sh a source, build-kernel.sh builds it. A command that
# fails has said why, and the driver adds nothing.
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

deps=$top/.deps
cache=$pllpeek_cache/kernels
compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
unpacked_from='' unpacked=''

# take_kernel NAME PINNED: the board's kernel, made from what PINNED pins,
# into .deps/kernels/KIND: as it is there, else from the cache's entry
# NAME-KEY, else fetched or built into the cache. Where an image cannot be
# downloaded, says why in $fetch_failure, and takes nothing.
take_kernel() {
    local out=$deps/kernels/$kind key entry start result
    key=$(kernel_inputs "$2" "$compiler" | sha256sum | cut -c1-16)
    fetch_failure=
    [ "$(cat "$out/key" 2>/dev/null)" != "$key" ] || return 0
    entry=$cache/$1-$key
    lock_cache_entry "$entry" "$kind kernel"
    if [ ! -f "$entry/zImage" ]; then
        start=$SECONDS
        new_work_tree kernel-result
        result=$work_tree
        if [ "$how" = debian-image ]; then
            fetch_image "$result"
        else
            build "$result"
        fi
        if [ -n "$fetch_failure" ]; then
            rm -rf "$result"
            unlock_cache_entry "$entry"
            return 0
        fi
        put_cache_entry "$result" "$entry" || die "$kind: cannot keep its kernel in $entry"
        rm -rf "$result"
        echo "$kind kernel: $([ "$how" = debian-image ] && echo fetched || echo built) in $((SECONDS - start)) s"
    fi
    install_cache_entry "$entry" "$out" "$key" || die "$kind: cannot copy its kernel from $entry to ${out#"$top"/}"
    unlock_cache_entry "$entry"
}

# fetch_image RESULT: the image in $parts into the directory RESULT.
fetch_image() {
    local part size total=0 said status=0
    for part in "${parts[@]}"; do read -r _ _ _ size <<<"$part" && total=$((total + size)); done
    echo "$kind kernel: fetching $package $version from Debian ($((total / 1000000)) MB)"
    said=$("$here/fetch-kernel-image.sh" "$1" "${parts[@]}" 2>&1 >/dev/null) || status=$?
    case $status in
    0) ;;
    3) fetch_failure=${said#*: } ;;
    *) echo "$said" >&2 && exit 1 ;;
    esac
}

# build RESULT: the board's kernel, built, into the directory RESULT.
build() {
    source_tree
    "$here/build-kernel.sh" "$kind" "$unpacked" "$1"
    printf '%s\n' "$provenance" "$compiler" >"$1/versions"
}

# source_tree: the board's source, unpacked once for the boards of this run
# that share it, its top in $unpacked; what it is, in $provenance.
source_tree() {
    local file
    if [ "$how" = release ]; then
        file=$("$here/fetch-linux.sh" "$pins")
        provenance="Linux ${name#linux-}, ${file##*/} sha256 $(sha256_of "$file")"
        echo "$kind kernel: building Linux ${name#linux-} from ${file##*/}, once (under a minute)"
    else
        debian_source
        file=$deb
        provenance="$package $version, Debian's, sha256 $sha256"
        echo "$kind kernel: building it from Debian's $package $version, once (a few minutes)"
    fi
    [ "$file" != "$unpacked_from" ] || return 0
    [ -z "$unpacked" ] || rm -rf "$(dirname "$unpacked")"
    new_work_tree linux-source
    if [ "$how" = release ]; then
        tar -xf "$file" -C "$work_tree"
        unpacked=$work_tree/$name
    else
        # Debian's tarball is xz in blocks, which xz unpacks on every core.
        dpkg-deb --fsys-tarfile "$file" | tar -xO "./usr/src/$package.tar.xz" | xz -T0 -dc | tar -x -C "$work_tree"
        unpacked=$work_tree/$package
    fi
    unpacked_from=$file
}

# debian_source: Debian's $package $version, downloaded once into the cache,
# checked against the index's sha256 each time it is used; its path in $deb.
debian_source() {
    local entry=$pllpeek_cache/sources/${package}_$version why
    lock_cache_entry "$entry" "$package $version"
    if [ ! -d "$entry" ]; then
        echo "$kind kernel: fetching Debian's $package $version ($((size / 1000000)) MB), once"
        new_work_tree debian-source
        "$here/fetch-debian-package.sh" "$work_tree" "$package" "$version" "$sha256" >/dev/null
        put_cache_entry "$work_tree" "$entry" || die "$kind: cannot keep $package $version in $entry"
        rm -rf "$work_tree"
    fi
    unlock_cache_entry "$entry"
    deb=$(echo "$entry"/*.deb)
    why=$(check_sha256 "$deb" "$sha256" "Debian's index") || die "$deb: $why; remove it to fetch it again"
}

# take_image: the newest image of the board's series that the mirror gives:
# a mirror may not give, or not yet, one that Debian's index names. One that
# it answered it has not is passed over, without asking, for a day.
take_image() {
    local unavailable=$deps/kernels/$kind.unavailable failure='' found line
    [ -z "$(find "$unavailable" -mmin +1440 2>/dev/null)" ] || rm -f "$unavailable"
    found=$("$here/find-debian-package.sh" "$kind")
    parts=()
    while IFS= read -r line; do
        if [ -n "$line" ]; then
            parts+=("$line")
            continue
        fi
        read -r package version _ <<<"${parts[0]}"
        if ! grep -qxF "$package $version" "$unavailable" 2>/dev/null; then
            take_kernel "$package" "$(printf '%s\n' "${parts[@]}")"
            [ -n "$fetch_failure" ] || return 0
            failure=${failure:-$fetch_failure}
            echo "$kind kernel: $package $version: $fetch_failure"
            if [[ $fetch_failure == *" 404 "* ]]; then
                mkdir -p "$deps/kernels" && echo "$package $version" >>"$unavailable"
            fi
        fi
        parts=()
    done <<<"$found"$'\n'
    die "$kind: no image of Linux $series can be fetched:" \
        "${failure:-the mirror has none of them (passed over for a day: ${unavailable#"$top"/})}"
}

remove_left_over_work_trees
for kind in "${kinds[@]}"; do
    load_board "$kind"
    how=$board_kernel_from name=${board_kernel_package:-$board_kernel_pins} series=$board_kernel_series
    case $how in
    debian-image) take_image ;;
    debian-source)
        found=$("$here/find-debian-package.sh" "$kind")
        read -r package version sha256 size <<<"$found"
        take_kernel "$package" "$found"
        ;;
    release)
        pins=$name
        name=${name##*/} && name=${name%.hash}
        take_kernel "$name" "$(grep -v '^#' "$pins")"
        ;;
    esac
done
