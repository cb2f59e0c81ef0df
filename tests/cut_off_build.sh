#!/usr/bin/env bash
# A musl build stopped by SIGTERM, as a cancelled CI job is, removes its
# scratch tree as it ends. One cut off by SIGKILL leaves it; the next run
# removes it and builds. A run that starts while another builds the same cache entry
# says that it waits, waits, and reuses that build, whose scratch tree it
# leaves alone. In the end .deps holds only results, and the cache only the
# entry and its lock. In a copy of the tracked sources, at a place that stays
# the same from run to run, with a cache of its own.
#   cut_off_build.sh SOURCE_DIR WORK_DIR
set -uo pipefail

source_dir=$1 work=$2
source "$(dirname "$0")/checks.sh"
limit=$((120 * ${PLLPEEK_TIME_SCALE:-1}))

copy=$work/pllpeek-copy
rm -rf "$work" && mkdir -p "$copy/.deps"
git -C "$source_dir" ls-files -z | (cd "$source_dir" && tar --null -T - -c) | tar -x -C "$copy" ||
    { echo "FAIL cannot copy the tracked sources of $source_dir"; exit 1; }
# The copy asks this tree's apt state, and takes the musl source package
# from this machine's cache, where this tree's musl build left it.
ln -s "$source_dir/.deps/apt" "$copy/.deps/apt"
sources=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}/sources
export PLLPEEK_CACHE=$work/cache
mkdir -p "$PLLPEEK_CACHE"
[ ! -d "$sources" ] || cp -a "$sources" "$PLLPEEK_CACHE/"

# start NAME: runs build-musl.sh in a process group of its own.
start() {
    (cd "$copy" && exec setsid tools/build-musl.sh) >"$tmp/$1.log" 2>&1 &
    pid=$!
}
# wait_for_tree [OLD]: waits until a scratch tree other than OLD has been
# configured, and prints it.
wait_for_tree() {
    local i tree
    for ((i = 0; i < limit * 10; i++)); do
        for tree in "$copy"/.deps/musl-build.*; do
            [ "$tree" != "${1:-}" ] && [ -f "$tree/src/config.mak" ] && { echo "$tree"; return 0; }
        done
        sleep 0.1
    done
    return 1
}

start stopped
stopped=$(wait_for_tree) || { fail "the build made no scratch tree: $(cat "$tmp/stopped.log")"; finish "cut-off build checks"; }
kill -TERM -- "-$pid"
wait "$pid" 2>/dev/null
[ -d "$stopped" ] && fail "a build stopped by SIGTERM left its tree ${stopped##*/}"

start cut
cut_pid=$pid
tree=$(wait_for_tree) || { fail "the first build made no scratch tree: $(cat "$tmp/cut.log")"; finish "cut-off build checks"; }
kill -KILL -- "-$cut_pid"
wait "$cut_pid" 2>/dev/null
[ -d "$tree" ] || fail "the SIGKILL left no scratch tree to remove: the test cuts nothing"

start builder
builder=$pid
live=$(wait_for_tree "$tree") || fail "the second build made no scratch tree: $(cat "$tmp/builder.log")"
[ -d "$tree" ] && fail "the next run did not remove the cut-off tree ${tree##*/}"
start waiter
waiter=$pid
if ! timeout "$limit" bash -c "while kill -0 $builder 2>/dev/null; do sleep 0.2; done"; then
    fail "the build did not finish within $limit s"
    kill -KILL -- "-$builder" "-$waiter"
fi
wait "$builder" || fail "the build failed: $(tail -n 5 "$tmp/builder.log")"
wait "$waiter" || fail "the waiting run failed: $(tail -n 5 "$tmp/waiter.log")"
grep -q '^musl: waiting for another' "$tmp/waiter.log" || fail "the second run did not say it waits: $(cat "$tmp/waiter.log")"
grep -q '^musl: .*built before' "$tmp/waiter.log" || fail "the second run did not reuse the build: $(cat "$tmp/waiter.log")"
[ -d "$live" ] && fail "the live build's tree ${live##*/} outlived it"

left=$(find "$copy/.deps" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ".work-trees.lock apt musl-armv4t " ] || fail ".deps holds '$left', want the results alone: apt musl-armv4t"
[ -f "$copy/.deps/musl-armv4t/lib/libc.a" ] || fail "no musl in .deps"
cached=$(find "$PLLPEEK_CACHE/musl" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort |
    sed 's/^[0-9a-f]\{16\}/KEY/' | tr '\n' ' ')
[ "$cached" = "KEY KEY.lock " ] || fail "the cache holds '$cached', want one entry and its lock"

finish "cut-off build checks" "a stopped build's tree removed as it ended, a cut one's by the next run;\
 a second run waited and reused the build"
