#!/usr/bin/env bash
# Runs apt-get or apt-cache against a private apt state in .deps/apt: the
# machine's own Debian archive entries, with source packages and the armhf and
# armel architectures. The machine's apt sources, architectures and package
# lists stay as they are. apt checks every download against the archive's
# signed index, as it does for the machine's own packages.
#   debian-apt.sh apt-get|apt-cache ARGS...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

state=$here/../.deps/apt
state=$(mkdir -p "$state" && cd "$state" && pwd)
export APT_CONFIG=$state/apt.conf

case ${1:-} in
apt-get | apt-cache) ;;
*)
    echo "usage: $0 apt-get|apt-cache ARGS..." >&2
    exit 2
    ;;
esac

# The Debian entries the machine already uses, as binary and source entries.
# No archive is named here: the machine's own choice of mirror holds.
write_sources() {
    local d=/etc/apt/sources.list.d
    if [ -f "$d/debian.sources" ]; then
        sed 's/^Types: deb$/Types: deb deb-src/' "$d/debian.sources" >"$state/sources.list.d/debian.sources"
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)/deb \1\ndeb-src \1/p' /etc/apt/sources.list >"$state/sources.list"
    fi
    if [ ! -s "$state/sources.list" ] && [ ! -s "$state/sources.list.d/debian.sources" ]; then
        echo "$0: the machine has no Debian entries in /etc/apt to copy" >&2
        exit 1
    fi
}

refresh() {
    echo "debian-apt: refreshing the package index" >&2
    apt-get -q update >/dev/null && touch "$state/lists/.updated"
}

refreshed=no
if [ ! -f "$state/lists/.updated" ]; then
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
    refresh
    refreshed=yes
elif [ -n "$(find "$state/lists/.updated" -mtime +3)" ]; then
    # Debian's point releases and security updates replace packages; an index
    # of before them names files that are gone.
    refresh
    refreshed=yes
fi
"$@" && exit 0
status=$?
[ "$refreshed" = no ] || exit "$status"
# The same when a download fails on an index younger than that.
refresh && exec "$@"
exit "$status"
