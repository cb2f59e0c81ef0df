#!/usr/bin/env bash
# usage: tools/libexec/fetch-debian-package.sh DIR PACKAGE VERSION SHA256
#
# Downloads Debian's PACKAGE of VERSION (tools/libexec/debian-apt.sh) into
# the directory DIR and prints its path, keeping it only if its sha256 is
# SHA256, the one Debian's index records. Where the mirror does not give it,
# or cannot be reached, it says why in one line, with status 3; where what
# came is not what the index records, with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"
source "$here/../lib/hash-check.sh"

parse_options '' "$@"
[ ${#arguments[@]} -eq 4 ] || usage_error "give DIR PACKAGE VERSION SHA256 (see --help)"
set -- "${arguments[@]}"
dir=$1 package=$2 version=$3 sha256=$4
[ -d "$dir" ] || die "no directory $dir"

said=$(mktemp)
trap 'rm -f "$said"' EXIT
if ! (cd "$dir" && "$here/debian-apt.sh" apt-get download -q "$package=$version") >/dev/null 2>"$said"; then
    # debian-apt.sh's own line, "debian-apt.sh: cannot fetch URL: reason".
    last=$(tail -n 1 "$said")
    error "${last#*: }"
    exit 3
fi
files=("$dir/${package}_"*.deb)
why=$(check_sha256 "${files[0]}" "$sha256" "Debian's index") || {
    rm -f "${files[@]}"
    die "$package $version: $why"
}
echo "${files[0]}"
