#!/usr/bin/env bash
# usage: tools/libexec/fetch-debian-source.sh PACKAGE VERSION SHA256 SIZE
#
# Puts Debian's Linux source package PACKAGE of VERSION, SIZE bytes, as
# tools/libexec/find-debian-package.sh prints it, once into
# ${PLLPEEK_CACHE:-~/.cache/pllpeek}/sources/PACKAGE_VERSION for the boards
# built from it (tools/libexec/get-kernel.sh), and prints the path of its
# .deb, which is checked against SHA256, the sum that Debian's index
# records, each time it is used. Where the mirror does not give it, it says
# why in one line, with status 3.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

parse_options '' "$@"
[ ${#arguments[@]} -eq 4 ] || usage_error "give PACKAGE VERSION SHA256 SIZE (see --help)"
set -- "${arguments[@]}"
package=$1 version=$2 sha256=$3 size=$4
source "$here/../lib/cache.sh"
source "$here/../lib/hash-check.sh"
source "$here/../lib/work-trees.sh"
# Only the path goes to standard output; what the script says, to standard error.
exec 3>&1 1>&2

entry=$pllpeek_cache/sources/${package}_$version
lock_cache_entry "$entry" "$package $version"
if [ ! -d "$entry" ]; then
    echo "$package $version: fetching it from Debian ($((size / 1000000)) MB), once"
    new_work_tree debian-source
    "$here/fetch-debian-package.sh" "$work_tree" "$package" "$version" "$sha256" >/dev/null
    put_cache_entry "$work_tree" "$entry" || die "cannot keep $package $version in $entry"
fi
deb=$(echo "$entry"/*.deb)
why=$(check_sha256 "$deb" "$sha256" "Debian's index") || die "$deb: $why; remove it to fetch it again"
echo "$deb" >&3
