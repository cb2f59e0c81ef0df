#!/usr/bin/env bash
# usage: tools/libexec/debian-apt.sh apt-get|apt-cache ARGS...
#
# Runs apt-get or apt-cache against the project's private apt state in
# .deps/apt: Debian 12 and 13's suites and Debian 13's backports, from the
# Debian archives that the machine's apt names, with source packages and the
# armhf and armel architectures, refreshed when older than three days. The
# machine's own apt state stays as it is. The build scripts fetch through it.

# What goes into the release file and the boards' kernels comes from these
# two releases on every host, whatever the host runs, since that is what the
# patches and configurations are written against; the backports bring the
# newest kernels, which the boards show the file on. apt checks every download
# against the archive's signed index, as it does for the machine's own
# packages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/command.sh"

parse_options + "$@"
set -- "${arguments[@]}"
case ${1:-} in
apt-get | apt-cache) ;;
*) usage_error "give apt-get or apt-cache, not '${1:-}' (see --help)" ;;
esac

source "$here/../lib/apt-failure.sh"
source "$here/../lib/apt-sources.sh"
state=$here/../../.deps/apt
state=$(mkdir -p "$state" && cd "$state" && pwd)
export APT_CONFIG=$state/apt.conf

# The Debian entries the machine uses, as binary and source entries, each
# with its suites Debian 12 and 13's: the releases, their updates and their
# security updates, and Debian 13's backports. No archive is named here: the
# machine's own choice of mirror holds.
write_sources() {
    local file
    case $(apt_sources_form) in
    deb822) file=$state/sources.list.d/debian.sources ;;
    one-line) file=$state/sources.list ;;
    esac
    [ -z "${file:-}" ] || read_apt_sources "$release_stanzas" "$release_lines" >"$file"
    if [ ! -s "$state/sources.list" ] && [ ! -s "$state/sources.list.d/debian.sources" ]; then
        die "the machine has no Debian entries in /etc/apt to copy"
    fi
}

# The names of a suite in Debian 12 and 13: the release's own with Debian
# 13's backports, its -updates and its -security; none for the others (the
# machine's own backports, proposed updates).
# shellcheck disable=SC2016 # awk's fields
release_suites='
function releases(suite,    suffix) {
    if (match(suite, /-(updates|security)$/))
        suffix = substr(suite, RSTART)
    else if (suite ~ /-/)
        return ""
    else
        return "bookworm trixie trixie-backports"
    return "bookworm" suffix " trixie" suffix
}'
# A deb822 file's stanzas, binary and source, each with its suites Debian 12
# and 13's.
# shellcheck disable=SC2016 # awk's fields
release_stanzas=$release_suites'
{
    text = ""; suites = ""
    delete seen
    for (i = 1; i <= NF; i++) {
        line = $i
        if (line ~ /^Types:/)
            line = "Types: deb deb-src"
        if (line ~ /^Suites:/) {
            n = split(substr(line, 8), names, " ")
            for (j = 1; j <= n; j++) {
                m = split(releases(names[j]), both, " ")
                for (k = 1; k <= m; k++)
                    if (!seen[both[k]]++)
                        suites = suites " " both[k]
            }
            line = "Suites:" suites
        }
        text = text line "\n"
    }
    if (suites != "")
        printf "%s%s", printed++ ? "\n" : "", text
}'
# A sources.list's deb lines, as deb and deb-src, each with its suite Debian
# 12 and 13's.
# shellcheck disable=SC2016 # awk's fields
release_lines=$release_suites'
$1 == "deb" {
    i = archive_field()
    m = split(releases($(i + 1)), both, " ")
    for (k = 1; k <= m; k++) {
        $1 = "deb"
        $(i + 1) = both[k]
        if (!seen[$0]++)
            print
        $1 = "deb-src"
        if (!seen[$0]++)
            print
    }
}'

# refresh [quiet]: fetches the package index whole, or leaves the one it had
# and, unless quiet, says in one line why it cannot.
refresh() {
    echo "debian-apt: refreshing the package index" >&2
    rm -rf "$state/lists.new" && mkdir -p "$state/lists.new/partial"
    if apt-get -q -o Dir::State::Lists="$state/lists.new" update >"$state/update.log" 2>&1 &&
        ! grep -q '^[EW]: Failed to fetch\|^E: ' "$state/update.log"; then
        echo "$made" >"$state/lists.new/.updated"
        rm -rf "$state/lists" && mv "$state/lists.new" "$state/lists"
        return 0
    fi
    rm -rf "$state/lists.new"
    [ "${1:-}" = quiet ] || error "$(apt_failure "$state/update.log")"
    return 1
}

# The state is made again whenever this script, which says what it holds,
# has changed since.
made=$(sha256sum <"$0" | cut -d' ' -f1)
refreshed=no
if [ "$(cat "$state/lists/.updated" 2>/dev/null)" != "$made" ]; then
    rm -rf "$state"/{lists,cache,sources.list,sources.list.d,preferences.d}
    mkdir -p "$state"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d}
    : >"$state/status"
    : >"$state/sources.list"
    cat >"$APT_CONFIG" <<EOF
Dir::State::Lists "$state/lists";
Dir::State::status "$state/status";
Dir::Cache "$state/cache";
Dir::Etc::SourceList "$state/sources.list";
Dir::Etc::SourceParts "$state/sources.list.d";
Dir::Etc::PreferencesParts "$state/preferences.d";
APT::Architecture "armhf";
APT::Architectures { "armhf"; "armel"; };
Acquire::Languages "none";
APT::Sandbox::User "root";
EOF
    write_sources
    refresh || exit 1
    refreshed=yes
elif [ -n "$(find "$state/lists/.updated" -mtime +3)" ]; then
    # Debian's point releases and security updates replace packages; an index
    # of before them names files that are gone. Without the archive, the old
    # index still serves what needs no download.
    refresh quiet && refreshed=yes
fi

# apt's parsed index kept beside it, even where the machine's apt
# configuration turns that off (a container's docker-clean): parsed anew,
# the two releases' index costs every call seconds.
set -- "$1" -o Dir::Cache::pkgcache=pkgcache.bin -o Dir::Cache::srcpkgcache=srcpkgcache.bin "${@:2}"
attempt() { "$@" 2>"$state/run.log" && { cat "$state/run.log" >&2; true; }; }
attempt "$@" && exit 0
status=$?
# A download that fails on an index younger than that: once more, on a fresh one.
if [ "$refreshed" = no ] && refresh quiet; then
    attempt "$@" && exit 0
    status=$?
fi
error "$(apt_failure "$state/run.log")"
exit "$status"
