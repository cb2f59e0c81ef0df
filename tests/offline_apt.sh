#!/usr/bin/env bash
# Without the Debian archive (a network namespace of its own), the private
# apt state (tools/debian-apt.sh) fails in one clear line that names what it
# could not fetch and apt's reason, with no advice about deb-src, and leaves
# nothing half-written: a first index is not marked fetched, a download leaves
# no file. What needs no download still works from the index it has.
#   offline_apt.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"

offline=(unshare --net)
[ "$(id -u)" -eq 0 ] || offline=(unshare --map-root-user --net)
"${offline[@]}" true 2>/dev/null || { echo "FAIL cannot make a network namespace"; exit 1; }

# try NAME DIR ARGS...: runs the copy's debian-apt.sh offline in DIR.
try() {
    subject=$1
    (cd "$2" && "${offline[@]}" "$tmp/tree/tools/debian-apt.sh" "${@:3}") >"$tmp/out" 2>"$tmp/err"
    status=$?
}
# one_failure_line PATTERN: stderr is the progress line and one line naming
# what could not be fetched.
one_failure_line() {
    [ "$status" -ne 0 ] || fail "status 0 without the archive"
    local said
    said=$(grep -v '^debian-apt: refreshing the package index$' "$tmp/err")
    [ "$(grep -c . <<<"$said")" -eq 1 ] || fail "want one line, got: $said"
    grep -Eq "^debian-apt: cannot fetch $1: .+" <<<"$said" || fail "does not say what and why: $said"
    grep -qi 'deb-src' "$tmp/err" && fail "gives the deb-src advice: $said"
}

mkdir -p "$tmp/tree" "$tmp/download"
cp -a "$source_dir/tools" "$tmp/tree/"

try "a first index" "$tmp/tree" apt-cache showsrc musl
one_failure_line 'http[^ ]*/(In)?Release'
state=$tmp/tree/.deps/apt
[ -e "$state/lists/.updated" ] && fail "the index is marked fetched"
[ -e "$state/lists.new" ] && fail "a half-fetched index is left"

# A fetched index, as set-up leaves it.
rm -rf "$state" && cp -a "$source_dir/.deps/apt" "$state"
try "the index it has" "$tmp/tree" apt-cache showsrc musl
if [ "$status" -ne 0 ] || ! grep -q "^Package: musl$" "$tmp/out"; then fail "status $status: $(cat "$tmp/err")"; fi
try "a download" "$tmp/download" apt-get download -q linux-source-6.1
one_failure_line 'http[^ ]*linux-source-6\.1_[^ ]*\.deb'
left=$(find "$tmp/download" -mindepth 1)
[ -z "$left" ] || fail "a download left $left"

finish "offline checks" "without the archive: one line naming what could not be fetched and why, nothing half-written"
