#!/usr/bin/env bash
# usage: tools/libexec/find-debian-package.sh KIND
#
# Finds in Debian's index (tools/libexec/debian-apt.sh) what the kernel of
# the board KIND (a folder of board/) comes from, as its board.conf names
# it, and prints it, a package a line: "PACKAGE VERSION SHA256 SIZE", as the
# index records it.
#   debian-image   every image of the board's flavour and Linux series,
#                  newest first, each as the packages that hold it: the
#                  image's own and, where Debian splits it (its backports of
#                  Linux 7), those of its kernel and its configuration, not
#                  of its modules; a blank line after each image
#   debian-source  the newest version of the board's linux-source-X.Y
# A series that the index lacks, Debian having moved on, is refused in one
# line that names the newest series and the board.conf line that takes it.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"
source "$here/../lib/boards.sh"

parse_options '' "$@"
[ ${#arguments[@]} -eq 1 ] || usage_error "name one board (see --help)"
kind=${arguments[0]}
load_board "$kind" || exit 2
apt=$here/debian-apt.sh
how=$board_kernel_from name=$board_kernel_package series=$board_kernel_series

# newest PACKAGE: "VERSION SHA256 SIZE DEPENDS" of the newest PACKAGE in the
# index; nothing where the index lacks PACKAGE, which apt-cache show would
# take for a stale index, and fetch anew. DEPENDS is the first package it
# depends on of its own kind (linux-image-, linux-source-): what a meta
# package stands for.
newest() {
    local names
    names=$("$apt" apt-cache pkgnames "$1")
    grep -qxF -- "$1" <<<"$names" || return 0
    # shellcheck disable=SC2016 # awk's fields
    "$apt" apt-cache show "$1" | awk -v package="$1" '
        BEGIN { split(package, word, "-"); kind = word[1] "-" word[2] "-" }
        function take() { if (v != "") print v, h, s, d; v = h = s = d = "" }
        /^Version: / { v = $2 } /^SHA256: / { h = $2 } /^Size: / { s = $2 }
        /^Depends: / {
            n = split(substr($0, 10), depends, /, */)
            for (i = 1; i <= n && d == ""; i++) {
                split(depends[i], dependency, " ")
                if (index(dependency[1], kind) == 1) d = dependency[1]
            }
        }
        /^$/ { take() } END { take() }' | sort -V | tail -n 1
}

# moved_on WANTED [NEWEST SETTING]: the index has no WANTED, the board's
# series: says so, with the newest it has and the board's lines that take
# it, and ends.
moved_on() {
    [ -n "${2:-}" ] || die "$kind: Debian's archive has no $1, nor any other series of it"
    local newest=${3##*[- ]}
    die "$kind: Debian's archive has no $1; its newest is $2: change kernel=$board_kernel to kernel=$3" \
        "($board_kernel_at) and Linux $board_linux_version to Linux ${newest#linux-source-} in its about line" \
        "($board_about_at)"
}

# entries PACKAGE=VERSION...: "PACKAGE VERSION SHA256 SIZE" of each, once.
entries() {
    # shellcheck disable=SC2016 # awk's fields
    "$apt" apt-cache show "$@" | awk '
        function take() { if (p != "" && !seen[p]++) print p, v, h, s; p = "" }
        /^Package: / { p = $2 } /^Version: / { v = $2 } /^SHA256: / { h = $2 } /^Size: / { s = $2 }
        /^$/ { take() } END { take() }'
}

# images FLAVOUR SERIES: "PACKAGE=VERSION" of each kernel image of FLAVOUR
# (armmp) and Linux SERIES, newest first. The meta package
# linux-image-FLAVOUR names only the newest series' newest image; the
# images themselves, linux-image-6.1.0-58-armmp or
# linux-image-7.2.11+deb13-armmp, stay in the index longer.
images() {
    local names name flavoured=()
    names=$("$apt" apt-cache pkgnames "linux-image-$2.")
    for name in $names; do
        [[ $name =~ ^linux-image-${2//./\\.}\.[0-9]+(-[0-9]+|\+deb[0-9]+)-$1$ ]] && flavoured+=("$name")
    done
    [ ${#flavoured[@]} -ne 0 ] || return 0
    "$apt" apt-cache show "${flavoured[@]}" | awk '/^Package: / { p = $2 } /^Version: / { print $2, p }' |
        sort -u | sort -rV | awk '{ print $2 "=" $1 }'
}

# parts PACKAGE=VERSION: the packages of the same version that the image
# PACKAGE depends on, linux-binary- and linux-base-, where Debian splits it,
# but for its modules, one a line.
parts() {
    local version=${1#*=}
    "$apt" apt-cache show "$1" | sed -n 's/^Depends: //p' | tr ',' '\n' |
        sed -n "s/^ *\(linux-[^ ]*\) (= ${version//./\\.})\$/\1=$version/p" | { grep -v '^linux-modules-' || true; }
}

case $how in
debian-image)
    listed=$(images "${name#linux-image-}" "$series")
    if [ -z "$listed" ]; then
        listed=$(newest "$name")
        [[ $listed =~ ^[0-9]+\.[0-9]+ ]] || moved_on "$name of Linux $series"
        moved_on "$name of Linux $series" "Linux ${BASH_REMATCH[0]}" "$how $name ${BASH_REMATCH[0]}"
    fi
    for image in $listed; do
        image_parts=$(parts "$image")
        # shellcheck disable=SC2086 # a name=version a word
        entries "$image" $image_parts
        echo
    done
    ;;
debian-source)
    listed=$(newest "$name")
    read -r version sha256 size _ <<<"$listed"
    if [ -z "${sha256:-}" ]; then
        # The package without its series names the newest series' source.
        listed=$(newest "${name%-*}")
        read -r _ _ _ depends <<<"$listed"
        moved_on "$name" "${depends:-}" "$how ${depends:-}"
    fi
    echo "$name $version $sha256 $size"
    ;;
*) die "$kind: its kernel, $board_kernel, comes from no Debian package" ;;
esac
