#!/usr/bin/env bash
# usage: tools/libexec/get-kernel.sh KIND...|--all
#
# Brings the kernel of each board KIND (a folder of board/), or of every
# board, into .deps/kernels/KIND: its zImage, the device tree it boots with,
# its configuration and the versions that went in. A Debian kernel image is
# fetched (seconds): the newest of its series that the mirror gives. A kernel
# built from a Debian linux-source package takes a few minutes on two cores,
# one from a Linux release under a minute (tools/libexec/fetch-linux.sh tells
# where it finds the release). Each kernel is kept in
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/kernels, under a key of all that goes
# into it, for other clones on this machine. A board whose series Debian's
# archive no longer has is refused in one line that names the board.conf
# line to change.
set -euo pipefail
source "$(dirname "$0")/../lib/command.sh"

case ${1:-} in
-h | --help) print_help; exit 0 ;;
"") usage_error "name a board, or --all (see --help)" ;;
--all) ;;
-*) usage_error "unknown option $1 (see --help)" ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$(dirname "$here")")
source "$here/../lib/boards.sh"
source "$here/../lib/cache.sh"
source "$here/../lib/work-trees.sh"
source "$here/../lib/slow-notice.sh"

kinds=("$@")
if [ "$1" = --all ]; then
    [ $# -eq 1 ] || usage_error "--all takes no board"
    # Those built from a release first: their source may be missing.
    kinds=() others=()
    for kind in $(board_kinds); do
        load_board "$kind" || exit 2
        if [[ $board_kernel == "release "* ]]; then kinds+=("$kind"); else others+=("$kind"); fi
    done
    kinds+=(${others[@]+"${others[@]}"})
fi
for kind in "${kinds[@]}"; do
    load_board "$kind" || exit 2
done

deps=$top/.deps
cache=$pllpeek_cache/kernels
compiler=$(arm-linux-gnueabi-gcc --version | head -n 1)
timestamp=
[ -z "${SOURCE_DATE_EPOCH:-}" ] || timestamp=$(date -u -d "@$SOURCE_DATE_EPOCH")

# board_error MESSAGE: the board KIND's kernel cannot be had: says why, ends.
board_error() {
    die "$kind: $*"
}

# debian_newest PACKAGE [SERIES]: "VERSION SHA256 SIZE DEPENDS" of the
# newest PACKAGE in Debian's index, of Linux SERIES where it is given;
# nothing where the index lacks PACKAGE, which apt would take for a stale
# index and fetch anew. DEPENDS is the first package it depends on of its own
# kind (linux-image-, linux-source-): what a meta package stands for.
debian_newest() {
    "$here/debian-apt.sh" apt-cache pkgnames "${1%%=*}" | grep -qxF -- "${1%%=*}" || return 0
    # shellcheck disable=SC2016 # awk's fields
    "$here/debian-apt.sh" apt-cache show "$1" | awk -v series="${2:+$2.}" -v package="${1%%=*}" '
        BEGIN { split(package, word, "-"); kind = word[1] "-" word[2] "-" }
        function take() { if (v != "" && index(v, series) == 1) print v, h, s, d; v = h = s = d = "" }
        /^Version: / { v = $2 } /^SHA256: / { h = $2 } /^Size: / { s = $2 }
        /^Depends: / {
            n = split(substr($0, 10), depends, /, */)
            for (i = 1; i <= n && d == ""; i++) {
                split(depends[i], name, " ")
                if (index(name[1], kind) == 1) d = name[1]
            }
        }
        /^$/ { take() } END { take() }' | sort -V | tail -n 1
}

# debian_images FLAVOUR SERIES: "VERSION PACKAGE" of each kernel image of
# FLAVOUR (armmp) and Linux SERIES in Debian's index, newest first. The meta
# package linux-image-FLAVOUR names only the newest series' newest image;
# the images themselves, linux-image-6.1.0-58-armmp or
# linux-image-7.2.11+deb13-armmp, stay in the index longer.
debian_images() {
    local name names=()
    for name in $("$here/debian-apt.sh" apt-cache pkgnames "linux-image-$2."); do
        [[ $name =~ ^linux-image-${2//./\\.}\.[0-9]+(-[0-9]+|\+deb[0-9]+)-$1$ ]] && names+=("$name")
    done
    [ ${#names[@]} -ne 0 ] || return 0
    "$here/debian-apt.sh" apt-cache show "${names[@]}" |
        awk '/^Package: / { p = $2 } /^Version: / { print $2, p }' | sort -u | sort -rV
}

# image_parts: "PACKAGE VERSION SHA256 SIZE" of each package that holds
# Debian's kernel image $package $version: the image's own and, from Debian
# 13's backports of Linux 7 on, where the image is split, the packages of
# the same version it depends on (the kernel, linux-binary-, and its
# configuration, linux-base-) but for its modules.
image_parts() {
    local parts=("$package=$version") part
    for part in $("$here/debian-apt.sh" apt-cache show "$package=$version" |
        sed -n 's/^Depends: //p' | tr ',' '\n' | sed -n "s/^ *\(linux-[^ ]*\) (= ${version//./\\.})\$/\1/p" |
        grep -v '^linux-modules-'); do
        parts+=("$part=$version")
    done
    # shellcheck disable=SC2016 # awk's fields
    "$here/debian-apt.sh" apt-cache show "${parts[@]}" | awk '
        /^Package: / { p = $2 } /^Version: / { v = $2 } /^SHA256: / { h = $2 } /^Size: / { s = $2 }
        /^$/ { if (p != "" && !seen[p]++) print p, v, h, s; p = "" } END { if (p != "" && !seen[p]++) print p, v, h, s }'
}

# moved_on WANTED NEWEST SETTING: Debian's archive has no WANTED, the
# board's series: Debian has moved on. Says so, with the newest it has and
# the board.conf line that takes it, and ends.
moved_on() {
    [ -n "${2:-}" ] || board_error "Debian's archive has no $1, nor any other series of it"
    board_error "Debian's archive has no $1; its newest is $2: in board/$kind/board.conf," \
        "change kernel=$board_kernel to kernel=$3"
}

# origin: from the board's kernel setting, how (debian-image, debian-source
# or release) and name; for a Debian kernel the package, version, sha256 and
# size that the index gives; for a release its file of pins and the lines
# that pin it.
origin() {
    local series depends
    read -r how name series <<<"$board_kernel"
    case $how in
    debian-image)
        mapfile -t images < <(debian_images "${name#linux-image-}" "$series")
        if [ ${#images[@]} -eq 0 ]; then
            read -r version _ < <(debian_newest "$name") || true
            [[ $version =~ ^[0-9]+\.[0-9]+ ]] || moved_on "$name of Linux $series"
            moved_on "$name of Linux $series" "Linux ${BASH_REMATCH[0]}" "$how $name ${BASH_REMATCH[0]}"
        fi
        ;;
    debian-source)
        package=$name
        read -r version sha256 size _ < <(debian_newest "$package") || true
        if [ -z "$sha256" ]; then
            # The package without its series names the newest series' source.
            read -r _ _ _ depends < <(debian_newest "${name%-*}") || true
            moved_on "$name" "$depends" "$how $depends"
        fi
        pinned="$package $version sha256 $sha256"
        ;;
    release)
        pins=$board_dir/$name
        [ -f "$pins" ] || board_error "no $name beside board/$kind/board.conf"
        pinned=$(grep -v '^#' "$pins")
        name=${name##*/} && name=${name%.hash}
        ;;
    *) board_error "board/$kind/board.conf: kernel=$board_kernel: not debian-image, debian-source or release" ;;
    esac
}

# patch_files: the board's patches, in order, one path a line.
patch_files() {
    local patch
    # shellcheck disable=SC2086 # the setting's patterns
    (cd "$board_dir" && for patch in ${board_patches:-*.patch}; do
        [ ! -f "$patch" ] || echo "$board_dir/$patch"
    done)
}

# take_image IMAGE: the board's kernel from IMAGE, "VERSION PACKAGE" of a
# Debian kernel image; fails where the mirror does not give it.
take_image() {
    read -r version package <<<"$1"
    mapfile -t parts < <(image_parts)
    pinned=$(printf '%s\n' "${parts[@]}")
    take_kernel
}

# inputs: all that goes into the board's kernel but this script.
inputs() {
    echo "$board_kernel"
    echo "$pinned"
    [ "$how" != debian-image ] || return 0
    local fragment patch
    for fragment in $board_config; do cat "$board_dir/$fragment"; done
    while read -r patch; do cat "$patch"; done < <(patch_files)
    echo "$board_cc"
    echo "$board_dtb"
    echo "$compiler"
    echo "$timestamp"
}

# fetch_package DIR PACKAGE VERSION SHA256: Debian's package, as its index
# records it, into DIR; fails, saying why in $fetch_failure, where it cannot
# be downloaded.
fetch_package() {
    if ! (cd "$1" && "$here/debian-apt.sh" apt-get download -q "$2=$3" >/dev/null 2>"$1/.failure"); then
        fetch_failure=$(tail -n 1 "$1/.failure")
        fetch_failure=${fetch_failure#*: }
        return 1
    fi
    local came
    came=$(sha256sum <"$1/${2}_"*.deb | cut -d' ' -f1)
    [ "$came" = "$4" ] || board_error "$2 $3: sha256 $4 expected (Debian's index), $came came"
}

# unpack: the board's source, patched, in a tree of its own; leaves its top
# in $linux.
unpack() {
    new_work_tree linux-source
    if [ "$how" = release ]; then
        local tarball
        tarball=$("$here/fetch-linux.sh" "$pins") || exit 1
        versions=("Linux ${name#linux-}, ${tarball##*/} sha256 $(sha256sum <"$tarball" | cut -d' ' -f1)")
        echo "$kind kernel: building Linux ${name#linux-} from ${tarball##*/}, once (under a minute)"
        tar -xf "$tarball" -C "$work_tree"
        linux=$work_tree/$name
    else
        versions=("$package $version, Debian's, sha256 $sha256")
        echo "$kind kernel: building it from Debian's $package $version, once (a few minutes)"
        fetch_package "$work_tree" "$package" "$version" "$sha256" || board_error "$fetch_failure"
        dpkg-deb --fsys-tarfile "$work_tree/${package}_"*.deb |
            tar -xO "./usr/src/$package.tar.xz" | tar -xJ -C "$work_tree"
        rm "$work_tree/${package}_"*.deb
        linux=$work_tree/$package
    fi
    local patch
    while read -r patch; do
        patch -d "$linux" -p1 --forward --no-backup-if-mismatch -s -i "$patch"
    done < <(patch_files)
}

# configure BUILD: the kernel's configuration in BUILD, the board's
# fragments on top of allnoconfig. A configurator older than
# KCONFIG_ALLCONFIG (2.6.14's) has the fragments' lines put in place of
# allnoconfig's own, and oldconfig give the options they bring their
# defaults.
configure() {
    local build=$1 fragment
    for fragment in $board_config; do cat "$board_dir/$fragment"; done >"$build/fragment.config"
    if grep -q KCONFIG_ALLCONFIG "$linux/scripts/kconfig/conf.c"; then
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

# build RESULT: the board's kernel, built, into the directory RESULT.
build() {
    local result=$1 build usual=150 line
    [ "$how" != release ] || usual=60
    unpack
    new_work_tree kernel-build
    build=$work_tree
    local make_args=(zImage ${board_dtb:+"$board_dtb"})
    [ -z "$board_cc" ] || make_args+=(CC="arm-linux-gnueabi-gcc $board_cc")
    export ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- KBUILD_BUILD_USER=pllpeek KBUILD_BUILD_HOST=pllpeek
    [ -z "$timestamp" ] || export KBUILD_BUILD_TIMESTAMP="$timestamp"
    slow_notice_start "$kind kernel" "$usual"
    if ! configure "$build" >"$build/log" 2>&1; then
        tail -n 30 "$build/log" >&2
        board_error "did not configure; the end of its log is above"
    fi
    # Every line of the fragments must hold, before the build: a misspelt or
    # unmet option would give a kernel that boots without it.
    while read -r line; do
        [[ $line == CONFIG_* || $line == "# CONFIG_"*" is not set" ]] || continue
        grep -qxF "$line" "$build/.config" || board_error "$line did not hold"
    done <"$build/fragment.config"
    if ! make -C "$linux" O="$build" -j"$(nproc)" "${make_args[@]}" >>"$build/log" 2>&1; then
        tail -n 30 "$build/log" >&2
        board_error "did not build; the end of its log is above"
    fi
    slow_notice_stop
    cp "$build/arch/arm/boot/zImage" "$build/.config" "$result/"
    mv "$result/.config" "$result/config"
    [ -z "$board_dtb" ] || cp "$build/arch/arm/boot/dts/$board_dtb" "$result/"
    printf '%s\n' "${versions[@]}" "$compiler" >"$result/versions"
    rm -rf "$build" "$(dirname "$linux")"
}

# fetch_image RESULT: Debian's kernel image into the directory RESULT: the
# kernel and its configuration, in /boot of the image's package, or in
# /usr/lib/modules/RELEASE of its parts; fails where the mirror does not
# give a part.
fetch_image() {
    local result=$1 part sha size total=0 member
    for part in "${parts[@]}"; do read -r _ _ _ size <<<"$part" && total=$((total + size)); done
    echo "$kind kernel: fetching $package $version from Debian ($((total / 1000000)) MB)"
    new_work_tree kernel-image
    mkdir "$work_tree/root"
    for part in "${parts[@]}"; do
        read -r part _ sha _ <<<"$part"
        fetch_package "$work_tree" "$part" "$version" "$sha" || { rm -rf "$work_tree"; return 1; }
        dpkg-deb --fsys-tarfile "$work_tree/${part}_"*.deb |
            tar -x -C "$work_tree/root" --wildcards './boot/vmlinuz-*' './boot/config-*' \
                './usr/lib/modules/*/vmlinuz' './usr/lib/modules/*/config' 2>/dev/null || true
    done
    for member in zImage:vmlinuz config:config; do
        set -- "$work_tree"/root/boot/"${member#*:}"-* "$work_tree"/root/usr/lib/modules/*/"${member#*:}"
        for part; do [ ! -f "$part" ] || { cp "$part" "$result/${member%%:*}"; break; }; done
        [ -f "$result/${member%%:*}" ] || board_error "$package $version holds no ${member#*:}"
    done
    printf '%s\n' "${parts[@]}" | awk '{ print $1 " " $2 ", Debian'"'"'s, sha256 " $3 }' >"$result/versions"
    rm -rf "$work_tree"
}

# take_kernel: the board's kernel into .deps/kernels/KIND, from the cache,
# else fetched or built into it; fails where a Debian image cannot be
# fetched.
take_kernel() {
    local out=$deps/kernels/$kind key entry start result
    key=$(inputs; cat "$0")
    key=$(sha256sum <<<"$key" | cut -c1-16)
    [ -f "$out/key" ] && [ "$(cat "$out/key")" = "$key" ] && return 0

    entry=$cache/${package:-$name}-$key
    lock_cache_entry "$entry" "$kind kernel"
    if [ ! -f "$entry/zImage" ]; then
        start=$SECONDS
        new_work_tree kernel-result
        result=$work_tree
        if [ "$how" != debian-image ]; then
            build "$result"
        elif ! fetch_image "$result"; then
            rm -rf "$result"
            unlock_cache_entry "$entry"
            return 1
        fi
        put_cache_entry "$result" "$entry"
        rm -rf "$result"
        echo "$kind kernel: $([ "$how" = debian-image ] && echo fetched || echo built) in $((SECONDS - start)) s"
    fi
    unlock_cache_entry "$entry"
    rm -rf "$out" && mkdir -p "$out"
    cp "$entry"/* "$out/"
    echo "$key" >"$out/key"
}

remove_left_over_work_trees
for kind in "${kinds[@]}"; do
    load_board "$kind"
    package=
    origin
    if [ "$how" != debian-image ]; then
        take_kernel
        continue
    fi
    # The newest image of the series that the mirror gives: a mirror may
    # not give, or not yet, one that Debian's index names. One that it
    # answered it has not is passed over, without asking, for a day.
    unavailable=$deps/kernels/$kind.unavailable
    [ -z "$(find "$unavailable" -mmin +1440 2>/dev/null)" ] || rm -f "$unavailable"
    failure=
    for image in "${images[@]}"; do
        grep -qxF "$image" "$unavailable" 2>/dev/null && continue
        take_image "$image" && continue 2
        failure=${failure:-$fetch_failure}
        echo "$kind kernel: $package $version: $fetch_failure"
        if [[ $fetch_failure == *" 404 "* ]]; then
            mkdir -p "$deps/kernels" && echo "$image" >>"$unavailable"
        fi
    done
    board_error "no image of Linux ${board_kernel##* } can be fetched:" \
        "${failure:-the mirror has none of them (passed over for a day: ${unavailable#"$top"/})}"
done
