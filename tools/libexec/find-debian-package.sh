#!/usr/bin/env bash
# usage: tools/libexec/find-debian-package.sh debian-image PACKAGE SERIES
#        tools/libexec/find-debian-package.sh debian-source PACKAGE
#
# Finds in Debian's index (tools/libexec/debian-apt.sh) a kernel, as a
# board's kernel line names it, and prints it, a package a line: "PACKAGE
# VERSION SHA256 SIZE", as the index records it.
#   debian-image   every image of PACKAGE's flavour (linux-image-armmp) and
#                  Linux SERIES (6.1), newest first, each as the packages
#                  that hold it: the image's own and, where Debian splits it
#                  (its backports of Linux 7), those of its kernel and its
#                  configuration, not of its modules; a blank line after
#                  each image
#   debian-source  the newest version of PACKAGE, a linux-source-X.Y
# Where the index lacks the series, Debian having moved on, it prints the
# kernel line of the newest series the index has, or nothing, with status 3.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

parse_options '' "$@"
set -- "${arguments[@]}"
case "${1:-} $#" in
"debian-image 3" | "debian-source 2") ;;
*) usage_error "give debian-image PACKAGE SERIES or debian-source PACKAGE (see --help)" ;;
esac
how=$1 name=$2 series=${3:-}
apt=$here/debian-apt.sh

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

# moved_on [LINE]: the index lacks the series; LINE is the kernel line of
# the newest it has.
moved_on() {
    [ -z "${1:-}" ] || echo "$1"
    exit 3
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
        [[ $listed =~ ^[0-9]+\.[0-9]+ ]] || moved_on
        moved_on "$how $name ${BASH_REMATCH[0]}"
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
        moved_on "${depends:+$how $depends}"
    fi
    echo "$name $version $sha256 $size"
    ;;
esac
