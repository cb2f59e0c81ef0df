#!/usr/bin/env bash
# Without the Debian archive (a network namespace of its own), the private
# apt state (tools/libexec/debian-apt.sh) fails in one clear line that names
# what it could not fetch and apt's reason, with no advice about deb-src,
# and leaves nothing half-written: a first index is not marked fetched, a
# download leaves no file. What needs no download still works from the index
# it has. And whatever Debian the machine runs, the private state names
# Debian 12 and 13's suites and Debian 13's backports from the archives it
# names, from either form of apt's sources (each machine's /etc/apt stood in
# for in a mount namespace); and the archives a fresh Debian root is made
# from. musl's build from nothing, offline, ends on that line, as set-up
# does.
#   offline_apt.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"

# Offline, apt waits between its tries to fetch, seconds that change
# nothing here: the machine's apt configuration, with none, stands in for it.
mkdir -p "$tmp/apt.conf.d"
cp -a /etc/apt/apt.conf.d/. "$tmp/apt.conf.d/" 2>/dev/null
echo 'Acquire::Retries "0";' >"$tmp/apt.conf.d/99no-retries"
offline=(unshare --net --mount)
[ "$(id -u)" -eq 0 ] || offline=(unshare --map-root-user --net --mount)
# shellcheck disable=SC2016 # the inner shell expands these
offline+=(sh -c 'mount --bind "$0" /etc/apt/apt.conf.d && exec "$@"' "$tmp/apt.conf.d")
"${offline[@]}" true 2>/dev/null || { echo "FAIL cannot make a network namespace"; exit 1; }

# try NAME DIR ARGS...: runs the copy's debian-apt.sh offline in DIR.
try() {
    subject=$1
    (cd "$2" && "${offline[@]}" "$tmp/tree/tools/libexec/debian-apt.sh" "${@:3}") >"$tmp/out" 2>"$tmp/err"
    status=$?
}
# one_failure_line PATTERN: stderr is the progress line and one line naming
# what could not be fetched.
one_failure_line() {
    [ "$status" -ne 0 ] || fail "status 0 without the archive"
    local said
    said=$(grep -v '^debian-apt: refreshing the package index$' "$tmp/err")
    [ "$(grep -c . <<<"$said")" -eq 1 ] || fail "want one line, got: $said"
    grep -Eq "^debian-apt.sh: cannot fetch $1: .+" <<<"$said" || fail "does not say what and why: $said"
    grep -qi 'deb-src' "$tmp/err" && fail "gives the deb-src advice: $said"
}

mkdir -p "$tmp/tree" "$tmp/download"
cp -a "$source_dir/tools" "$source_dir/patches" "$tmp/tree/"

try "a first index" "$tmp/tree" apt-cache showsrc musl
one_failure_line 'http[^ ]*/(In)?Release'
state=$tmp/tree/.deps/apt
[ -e "$state/lists/.updated" ] && fail "the index is marked fetched"
[ -e "$state/lists.new" ] && fail "a half-fetched index is left"

subject="musl's build from nothing"
(cd "$tmp/tree" && PLLPEEK_CACHE=$tmp/cache "${offline[@]}" tools/libexec/build-musl.sh) >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 1 ] || fail "status $status, want 1"
tail -n 1 "$tmp/err" | grep -Eq '^debian-apt.sh: cannot fetch http[^ ]*/(In)?Release: .+' ||
    fail "does not end on what it could not fetch: $(cat "$tmp/err")"

# A fetched index, as set-up leaves it.
rm -rf "$state" && cp -a "$source_dir/.deps/apt" "$state"
try "the index it has" "$tmp/tree" apt-cache showsrc musl
if [ "$status" -ne 0 ] || ! grep -q "^Package: musl$" "$tmp/out"; then fail "status $status: $(cat "$tmp/err")"; fi
try "a download" "$tmp/download" apt-get download -q linux-source-6.1
one_failure_line 'http[^ ]*linux-source-6\.1_[^ ]*\.deb'
left=$(find "$tmp/download" -mindepth 1)
[ -z "$left" ] || fail "a download left $left"

# as_machine NAME: runs the copy's debian-apt.sh offline, with a fresh state,
# on a machine whose /etc/apt is $tmp/NAME.
as_machine() {
    subject=$1
    rm -rf "$state"
    cp -a "$tmp/apt.conf.d" "$tmp/$1/"
    # shellcheck disable=SC2016 # the inner shell expands these
    "${offline[@]}" sh -c 'mount --bind "$1" /etc/apt && shift && exec "$@"' sh "$tmp/$1" \
        "$tmp/tree/tools/libexec/debian-apt.sh" apt-cache policy >/dev/null 2>&1
}
mkdir -p "$tmp/debian-13/sources.list.d" "$tmp/debian-13-one-line" "$tmp/debian-12/sources.list.d"
cat >"$tmp/debian-13/sources.list.d/debian.sources" <<'EOF'
Types: deb
URIs: http://mirror.invalid/debian
Suites: trixie trixie-updates trixie-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.invalid/debian-security
Suites: trixie-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
sed 's/trixie/bookworm/g; s/ bookworm-backports//' "$tmp/debian-13/sources.list.d/debian.sources" \
    >"$tmp/debian-12/sources.list.d/debian.sources"
printf '%s\n' "deb http://mirror.invalid/debian trixie main" "# deb http://mirror.invalid/debian sid main" \
    "deb [arch=amd64] http://mirror.invalid/debian-security trixie-security main" >"$tmp/debian-13-one-line/sources.list"

# Debian 12 or 13, the same private sources: both releases, their updates
# and their security updates, and Debian 13's backports, nothing else.
want='Types: deb deb-src
URIs: http://mirror.invalid/debian
Suites: bookworm trixie trixie-backports bookworm-updates trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://mirror.invalid/debian-security
Suites: bookworm-security trixie-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg'
for machine in debian-13 debian-12; do
    as_machine "$machine"
    diff <(echo "$want") "$state/sources.list.d/debian.sources" >"$tmp/diff" 2>&1 ||
        fail "not Debian 12 and 13's suites: $(cat "$tmp/diff")"
done

as_machine debian-13-one-line
want='deb http://mirror.invalid/debian bookworm main
deb-src http://mirror.invalid/debian bookworm main
deb http://mirror.invalid/debian trixie main
deb-src http://mirror.invalid/debian trixie main
deb http://mirror.invalid/debian trixie-backports main
deb-src http://mirror.invalid/debian trixie-backports main
deb [arch=amd64] http://mirror.invalid/debian-security bookworm-security main
deb-src [arch=amd64] http://mirror.invalid/debian-security bookworm-security main
deb [arch=amd64] http://mirror.invalid/debian-security trixie-security main
deb-src [arch=amd64] http://mirror.invalid/debian-security trixie-security main'
diff <(echo "$want") "$state/sources.list" >"$tmp/diff" 2>&1 || fail "not Debian 12 and 13's suites: $(cat "$tmp/diff")"

# The archives that a fresh Debian root is made from (tools/fresh-debian.sh),
# from either form: the release's first, then the security updates'.
for machine in debian-13 debian-13-one-line; do
    subject="the archives of $machine"
    # shellcheck disable=SC2016 # the inner shell expands these
    said=$("${offline[@]}" bash -c 'mount --bind "$1" /etc/apt && source "$2" && debian_archives' \
        bash "$tmp/$machine" "$tmp/tree/tools/lib/apt-sources.sh" 2>&1)
    [ "$said" = $'http://mirror.invalid/debian\nhttp://mirror.invalid/debian-security' ] || fail "said: $said"
done

finish "offline checks" "without the archive: one line naming what could not be fetched and why, nothing half-written;\
 Debian 12 and 13's suites on any machine, and its archives"
