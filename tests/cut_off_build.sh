#!/usr/bin/env bash
# A musl build stopped by SIGTERM, as a cancelled CI job is, removes its
# scratch tree as it ends. One cut off by SIGKILL leaves it; the next run
# removes it, and any other left-over scratch tree, and builds. A run that starts while another builds the same cache
# entry says that it waits, waits, and reuses that build, whose scratch tree
# it leaves alone. In the end .deps holds only results, and the cache only the
# entry and its lock; a later run that takes the entry from the cache leaves a
# musl newer than any link made before it.
# tools/libexec/build-musl.sh runs as it is, in a copy of the tracked sources at a
# place that stays the same from run to run, with a cache of its own; only
# musl's make is a stand-in, which holds each build until the test releases
# it, so that the test, not the machine's speed, decides when a build ends.
# The stand-in ends its build as soon as the test is gone.
#   cut_off_build.sh SOURCE_DIR WORK_DIR
set -uo pipefail

source_dir=$1 work=$2
source "$(dirname "$0")/checks.sh"
# Unpacking, patching and configuring musl take a few seconds.
limit=$((60 * ${PLLPEEK_TIME_SCALE:-1}))

copy=$work/pllpeek-copy
rm -rf "$work" && mkdir -p "$copy/.deps"
copy_sources "$source_dir" "$copy"
# The copy asks this tree's apt state, and takes the musl source package
# from this machine's cache, where this tree's musl build left it.
ln -s "$source_dir/.deps/apt" "$copy/.deps/apt"
source "$source_dir/tools/lib/cache.sh"
sources=$pllpeek_cache/sources
export PLLPEEK_CACHE=$work/cache
mkdir -p "$PLLPEEK_CACHE"
[ ! -d "$sources" ] || cp -a "$sources" "$PLLPEEK_CACHE/"

mkdir "$tmp/bin"
cat >"$tmp/bin/make" <<'EOF'
#!/usr/bin/env bash
# musl's make, as the test stands it in. In the build's src/: "install" lays
# out a musl of one file; any other target marks the scratch tree held and
# waits for the test's release, or fails when the test is gone.
if [ "${1:-}" = install ]; then
    prefix=$(sed -n 's/^prefix = //p' config.mak)
    mkdir -p "$prefix/lib" && echo stand-in >"$prefix/lib/libc.a"
    exit
fi
touch ../held
while [ ! -e "$CUT_OFF_RELEASE" ]; do
    kill -0 "$CUT_OFF_TEST" 2>/dev/null || exit 1
    sleep 0.1
done
EOF
chmod +x "$tmp/bin/make"
export CUT_OFF_TEST=$$ CUT_OFF_RELEASE=$tmp/release

# start NAME: runs build-musl.sh in a process group of its own, which ends
# with the test (checks.sh); one that SIGKILL cuts off, the stand-in ends.
start() {
    (cd "$copy" && PATH=$tmp/bin:$PATH exec setsid tools/libexec/build-musl.sh) >"$tmp/$1.log" 2>&1 &
    pid=$!
    groups+=("$pid")
}
# gave_up WHAT NAME: fails, saying what the test waited for and how far the
# run NAME got, and ends the checks.
gave_up() {
    fail "waited $limit s for $1; the run '$2' said: $(cat "$tmp/$2.log")"
    finish "cut-off build checks"
}
# held_tree [OLD...]: prints a scratch tree, none of OLD, whose build is held.
held_tree() {
    local tree old
    for tree in "$copy"/.deps/musl-build.*; do
        for old; do [ "$tree" = "$old" ] && continue 2; done
        [ -f "$tree/held" ] && { echo "$tree"; return 0; }
    done
    return 1
}
says() { grep -q "$2" "$tmp/$1.log"; }

start stopped
wait_until held_tree >/dev/null || gave_up "a build to reach make" stopped
stopped=$(held_tree)
kill -TERM -- "-$pid"
wait "$pid" 2>/dev/null
[ -d "$stopped" ] && fail "a build stopped by SIGTERM left its tree ${stopped##*/}"

start cut
cut_pid=$pid
wait_until held_tree >/dev/null || gave_up "a build to reach make" cut
tree=$(held_tree)
kill -KILL -- "-$cut_pid"
wait "$cut_pid" 2>/dev/null
[ -d "$tree" ] || fail "the SIGKILL left no scratch tree to remove: the test cuts nothing"
# A left-over of a kind that no script makes today goes as well.
mkdir "$copy/.deps/another-kind.Ab12Cd"

start builder
builder=$pid
wait_until held_tree "$tree" >/dev/null || gave_up "the build after the cut one to reach make" builder
live=$(held_tree "$tree")
[ -d "$tree" ] && fail "the next run did not remove the cut-off tree ${tree##*/}"
[ -d "$copy/.deps/another-kind.Ab12Cd" ] && fail "the next run did not remove a left-over of another kind"
start waiter
waiter=$pid
# A run that does not wait shows it at once: it builds a tree of its own, or ends.
waits_or_not() { says waiter '^musl: waiting for another' || ended "$waiter" || held_tree "$tree" "$live" >/dev/null; }
wait_until waits_or_not || gave_up "the run beside it to say that it waits" waiter
if ! says waiter '^musl: waiting for another' || ended "$waiter" || held_tree "$tree" "$live" >/dev/null; then
    fail "the second run did not wait for the first: $(cat "$tmp/waiter.log")"
    finish "cut-off build checks"
fi
touch "$CUT_OFF_RELEASE"
wait_until ended "$builder" || gave_up "the build to end once released" builder
wait_until ended "$waiter" || gave_up "the waiting run to end" waiter
wait "$builder" || fail "the build failed: $(tail -n 5 "$tmp/builder.log")"
wait "$waiter" || fail "the waiting run failed: $(tail -n 5 "$tmp/waiter.log")"
says waiter '^musl: .*built before' || fail "the second run did not reuse the build: $(cat "$tmp/waiter.log")"
[ -d "$live" ] && fail "the live build's tree ${live##*/} outlived it"

left=$(find "$copy/.deps" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$left" = ".work-trees.lock apt musl-armv4t " ] || fail ".deps holds '$left', want the results alone: apt musl-armv4t"
[ -f "$copy/.deps/musl-armv4t/lib/libc.a" ] || fail "no musl in .deps"
cached=$(find "$PLLPEEK_CACHE/musl" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort |
    sed 's/^[0-9a-f]\{16\}/KEY/' | tr '\n' ' ')
[ "$cached" = "KEY KEY.lock " ] || fail "the cache holds '$cached', want one entry and its lock"

# What was linked against the musl of .deps must be linked again against
# the one taken from the cache, however old the entry.
touch "$tmp/linked"
rm -rf "$copy/.deps/musl-armv4t"
start reuse
wait_until ended "$pid" || gave_up "a run to take musl from the cache" reuse
wait "$pid" || fail "the run that reuses the entry failed: $(cat "$tmp/reuse.log")"
[ "$copy/.deps/musl-armv4t/lib/libc.a" -nt "$tmp/linked" ] ||
    fail "the musl taken from the cache is older than a link made before it: nothing would be linked again"

finish "cut-off build checks" "a stopped build's tree removed as it ended, a cut one's by the next run;\
 a second run waited and reused the build; a musl from the cache newer than what was linked before"
