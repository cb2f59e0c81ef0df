#!/usr/bin/env bash
# A Linux release's source goes into a board's kernel only as its pins
# (linux-VERSION.hash) record it: 2.6.14's by its tarballs' sha256, 2.6.16's
# also by its tree. tools/libexec/fetch-linux.sh, run in a copy of the tracked
# sources with a cache of its own, downloads from a server of this test's
# own on 127.0.0.1, or takes the file PLLPEEK_LINUX_2614 (or 2616) names: a
# file as recorded is kept in the cache, and later runs take it from there
# without the server; a tarball of the recorded tree, under any name, is
# taken, and one of another tree is refused by its tree, under the release's
# name too; a file whose checksum or tree differs, a missing one
# and a failed download each stop it in one line, keeping nothing. Without
# any source, tools/libexec/get-kernel.sh for the board built from it says that
# one line and nothing else, leaving no tree behind. The copy's pins record
# the test's own stand-in tarballs and tree in place of the real ones.
#   fetch_linux.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
copy=$tmp/pllpeek-copy
copy_sources "$source_dir" "$copy"
export PLLPEEK_CACHE=$tmp/cache no_proxy=127.0.0.1
# Each case names its own source and site, whatever the caller's are.
unset "${!PLLPEEK_LINUX_@}"
entry=$PLLPEEK_CACHE/sources/linux-2.6.14

# board_of RELEASE: sets board to the first of the copy's boards built from
# RELEASE, and pins to its file of pins.
source "$copy/tools/lib/boards.sh"
board_of() {
    for board in $(board_kinds); do
        if load_board "$board" && [[ $board_kernel_pins == */"$1.hash" ]]; then
            pins=$board_kernel_pins
            return
        fi
    done
}
board_of linux-2.6.14

# Stand-ins for both tarballs, recorded in the copy's pins, and a file of the
# download's name that differs from the one recorded.
mkdir -p "$tmp/linux-2.6.14" "$tmp/site/good" "$tmp/site/bad"
echo "VERSION = 2" >"$tmp/linux-2.6.14/Makefile"
tar -cjf "$tmp/site/good/linux-2.6.14.tar.bz2" -C "$tmp" linux-2.6.14
tar -cJf "$tmp/linux-2.6.14.tar.xz" -C "$tmp" linux-2.6.14
echo "not Linux" | bzip2 >"$tmp/site/bad/linux-2.6.14.tar.bz2"
sha256() { sha256sum <"$1" | cut -d' ' -f1; }
good=$(sha256 "$tmp/site/good/linux-2.6.14.tar.bz2")
bad=$(sha256 "$tmp/site/bad/linux-2.6.14.tar.bz2")
xz=$(sha256 "$tmp/linux-2.6.14.tar.xz")
sed -i "s/^sha256 *[0-9a-f]* *\(linux-2\.6\.14\.tar\.bz2\)$/sha256  $good  \1/;
        s/^sha256 *[0-9a-f]* *\(linux-2\.6\.14\.tar\.xz\)$/sha256  $xz  \1/" "$pins"
[ "$(grep -c "$good\|$xz" "$pins")" = 2 ] || { echo "FAIL cannot record the stand-ins"; exit 1; }

# The server: the site's folders, on a port of its own choosing.
# shellcheck disable=SC2016 # python's
setsid python3 -c 'import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".new", "w") as f: print(server.server_address[1], file=f)
__import__("os").rename(sys.argv[2] + ".new", sys.argv[2])
server.serve_forever()' "$tmp/site" "$tmp/port" 2>"$tmp/server.log" &
groups+=("$!")
limit=$((30 * ${PLLPEEK_TIME_SCALE:-1}))
wait_until test -s "$tmp/port" || { echo "FAIL the test's server did not start: $(cat "$tmp/server.log")"; exit 1; }
server=http://127.0.0.1:$(cat "$tmp/port")
# A port where nothing listens: the server's own, once it is gone, is not
# sure to stay free, so one that the kernel never hands out.
nowhere=http://127.0.0.1:1

# run [VAR=VALUE...] COMMAND...: runs COMMAND in the copy with the variables
# given, leaving $status, $tmp/out and $tmp/err.
run() {
    (cd "$copy" && env "$@") </dev/null >"$tmp/out" 2>"$tmp/err"
    status=$?
}
# refused LINE: the last run stopped with one line that matches the pattern
# LINE, besides the one that says what it downloads, and left nothing but
# locks: no cache entry, no scratch copy, no tree in .deps.
refused() {
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    # shellcheck disable=SC2053 # a pattern
    [[ $(grep -v '^linux [0-9.]*: fetching http://[^ ]*, once$' "$tmp/err") == $1 ]] ||
        fail "want one line like '$1', got: $(cat "$tmp/err")"
    [ -s "$tmp/out" ] && fail "prints $(cat "$tmp/out")"
    local left
    left=$(find "$PLLPEEK_CACHE" "$copy/.deps" -mindepth 1 ! -name '*.lock' ! -name sources ! -name kernels 2>/dev/null)
    [ -z "$left" ] || fail "leaves $(tr '\n' ' ' <<<"$left")"
    rm -rf "$PLLPEEK_CACHE"
}
# taken FILE: the last run took the source and printed FILE, its cached copy.
taken() {
    [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
    [ "$(cat "$tmp/out")" = "$1" ] || fail "prints '$(cat "$tmp/out")'"
}
# stale LINE: the last run stopped at a cached copy that changed, saying
# LINE alone; the cache goes for the next case.
stale() {
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    [ "$(cat "$tmp/err")" = "$1" ] || fail "says $(cat "$tmp/err")"
    rm -rf "$PLLPEEK_CACHE"
}
fetch=(tools/libexec/fetch-linux.sh "$pins")
recorded=${pins#"$copy"/}
pinned="linux-2.6.14.tar.bz2 or linux-2.6.14.tar.xz"
name_a_copy="name a copy of $pinned with PLLPEEK_LINUX_2614=FILE"

subject="a download as recorded"
run PLLPEEK_LINUX_SITE="$server/good" "${fetch[@]}"
taken "$entry/linux-2.6.14.tar.bz2"
cmp -s "$entry/linux-2.6.14.tar.bz2" "$tmp/site/good/linux-2.6.14.tar.bz2" || fail "the cache does not hold it"
grep -q '"GET /good/linux-2.6.14.tar.bz2 HTTP/1.1" 200' "$tmp/server.log" || fail "the server saw no download"
subject="the same, again, with the server unreachable"
run PLLPEEK_LINUX_SITE="$nowhere" "${fetch[@]}"
taken "$entry/linux-2.6.14.tar.bz2"
[ -s "$tmp/err" ] && fail "says $(cat "$tmp/err")"
subject="a cached copy that has changed"
echo >>"$entry/linux-2.6.14.tar.bz2"
changed=$(sha256 "$entry/linux-2.6.14.tar.bz2")
run PLLPEEK_LINUX_SITE="$server/good" "${fetch[@]}"
stale "fetch-linux.sh: $entry/linux-2.6.14.tar.bz2: sha256 $good expected ($recorded), $changed came; remove it to fetch it again"

subject="a download whose checksum differs"
run PLLPEEK_LINUX_SITE="$server/bad" "${fetch[@]}"
refused "fetch-linux.sh: $server/bad/linux-2.6.14.tar.bz2: sha256 $good expected ($recorded), $bad came"
subject="a download that fails"
run PLLPEEK_LINUX_SITE="$server/none" "${fetch[@]}"
refused "fetch-linux.sh: no source: $server/none/linux-2.6.14.tar.bz2: curl: (22) *404; $name_a_copy"

subject="a named file as recorded"
run PLLPEEK_LINUX_SITE="$nowhere" PLLPEEK_LINUX_2614="$tmp/linux-2.6.14.tar.xz" "${fetch[@]}"
taken "$entry/linux-2.6.14.tar.xz"
cmp -s "$entry/linux-2.6.14.tar.xz" "$tmp/linux-2.6.14.tar.xz" || fail "the cache does not hold it"
rm -rf "$PLLPEEK_CACHE"
subject="a named file whose checksum differs"
run PLLPEEK_LINUX_SITE="$server/good" PLLPEEK_LINUX_2614="$tmp/site/bad/linux-2.6.14.tar.bz2" "${fetch[@]}"
refused "fetch-linux.sh: $tmp/site/bad/linux-2.6.14.tar.bz2: sha256 $good expected ($recorded), $bad came"
subject="a named file of another name, not recorded"
cp "$tmp/site/bad/linux-2.6.14.tar.bz2" "$tmp/other.tar.bz2"
run PLLPEEK_LINUX_SITE="$server/good" PLLPEEK_LINUX_2614="$tmp/other.tar.bz2" "${fetch[@]}"
refused "fetch-linux.sh: $tmp/other.tar.bz2: sha256 of $pinned expected ($recorded), $bad came"
subject="a named file that is not there"
run PLLPEEK_LINUX_SITE="$server/good" PLLPEEK_LINUX_2614="$tmp/missing.tar.xz" "${fetch[@]}"
refused "fetch-linux.sh: PLLPEEK_LINUX_2614 names $tmp/missing.tar.xz, which is not a file"

subject="the kernel's build without a source"
run PLLPEEK_LINUX_SITE="$nowhere" tools/libexec/get-kernel.sh "$board"
refused "fetch-linux.sh: no source: $nowhere/linux-2.6.14.tar.bz2: curl: (7) *; $name_a_copy"

# A release whose tree its pins record, in place of a tarball's checksum:
# 2.6.16's stands in, its tree the test's own.
mkdir -p "$tmp/tree/linux-2.6.16/scripts" "$tmp/site/tree" "$tmp/site/other-tree"
echo "VERSION = 2" >"$tmp/tree/linux-2.6.16/Makefile"
echo "*.o" >"$tmp/tree/linux-2.6.16/.gitignore"
echo "ignored, but the release's" >"$tmp/tree/linux-2.6.16/scripts/kept.o"
printf '#!/bin/sh\n' >"$tmp/tree/linux-2.6.16/scripts/run.sh" && chmod +x "$tmp/tree/linux-2.6.16/scripts/run.sh"
export GIT_DIR=$tmp/tree.git GIT_WORK_TREE=$tmp/tree/linux-2.6.16
tree=$(git init -q && git add -A -f && git write-tree)
board_of linux-2.6.16
sed -i "s/^git-tree *[0-9a-f]* *linux-2\.6\.16$/git-tree  $tree  linux-2.6.16/" "$pins"
if [ -z "$tree" ] || ! grep -q "^git-tree  $tree  linux-2.6.16$" "$pins"; then
    echo "FAIL cannot record the stand-in tree"
    exit 1
fi
tar -cjf "$tmp/site/tree/linux-2.6.16.tar.bz2" -C "$tmp/tree" linux-2.6.16
tar -czf "$tmp/linux-2.6.16.tar.gz" -C "$tmp/tree" linux-2.6.16
chmod -x "$tmp/tree/linux-2.6.16/scripts/run.sh"
tar -cjf "$tmp/site/other-tree/linux-2.6.16.tar.bz2" -C "$tmp/tree" linux-2.6.16
mkdir "$tmp/other-tree"
tar -czf "$tmp/other-tree/linux-2.6.16.tar.gz" -C "$tmp/tree" linux-2.6.16
other=$(git add -A -f && git write-tree)
unset GIT_DIR GIT_WORK_TREE
tar -czf "$tmp/no-top.tar.gz" -C "$tmp/tree/linux-2.6.16" .
fetch=(tools/libexec/fetch-linux.sh "$pins")
recorded=${pins#"$copy"/}
entry=$PLLPEEK_CACHE/sources/linux-2.6.16

subject="a download of the recorded tree"
run PLLPEEK_LINUX_SITE="$server/tree" "${fetch[@]}"
taken "$entry/linux-2.6.16.tar.bz2"
subject="the same, again, with the server unreachable"
run PLLPEEK_LINUX_SITE="$nowhere" "${fetch[@]}"
taken "$entry/linux-2.6.16.tar.bz2"
[ -s "$tmp/err" ] && fail "says $(cat "$tmp/err")"
subject="a cached copy whose tree has changed"
cp "$tmp/site/other-tree/linux-2.6.16.tar.bz2" "$entry/linux-2.6.16.tar.bz2"
run PLLPEEK_LINUX_SITE="$server/tree" "${fetch[@]}"
stale "fetch-linux.sh: $entry/linux-2.6.16.tar.bz2: tree $tree expected ($recorded), $other came; remove it to fetch it again"

subject="a download of another tree"
run PLLPEEK_LINUX_SITE="$server/other-tree" "${fetch[@]}"
refused "fetch-linux.sh: $server/other-tree/linux-2.6.16.tar.bz2: tree $tree expected ($recorded), $other came"
subject="a named file of the recorded tree"
run PLLPEEK_LINUX_SITE="$nowhere" PLLPEEK_LINUX_2616="$tmp/linux-2.6.16.tar.gz" "${fetch[@]}"
taken "$entry/linux-2.6.16.tar.gz"
rm -rf "$PLLPEEK_CACHE"
subject="a named file of the recorded tree, under another name"
cp "$tmp/linux-2.6.16.tar.gz" "$tmp/v2.6.16.tgz"
run PLLPEEK_LINUX_SITE="$nowhere" PLLPEEK_LINUX_2616="$tmp/v2.6.16.tgz" "${fetch[@]}"
taken "$entry/v2.6.16.tgz"
rm -rf "$PLLPEEK_CACHE"
subject="a named file of another tree, under the release's name"
run PLLPEEK_LINUX_SITE="$nowhere" PLLPEEK_LINUX_2616="$tmp/other-tree/linux-2.6.16.tar.gz" "${fetch[@]}"
refused "fetch-linux.sh: $tmp/other-tree/linux-2.6.16.tar.gz: tree $tree expected ($recorded), $other came"
subject="a named tarball of the release's name without its folder"
cp "$tmp/no-top.tar.gz" "$tmp/linux-2.6.16.tar"
run PLLPEEK_LINUX_SITE="$nowhere" PLLPEEK_LINUX_2616="$tmp/linux-2.6.16.tar" "${fetch[@]}"
refused "fetch-linux.sh: $tmp/linux-2.6.16.tar: tree $tree expected ($recorded), no linux-2.6.16/ came"

finish "source checks" "a Linux release's source is taken as its pins record it, by sha256 or by tree, and refused in one line otherwise"
