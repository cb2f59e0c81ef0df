# shellcheck shell=bash
# Sourced by the scripts that build in .deps: scratch trees that never outlive
# their run, and cache entries, shared by the clones on a machine, that appear
# whole or not at all.

work_trees_deps=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/.deps
work_trees=()

remove_work_trees() {
    local tree
    for tree in ${work_trees[@]+"${work_trees[@]}"}; do rm -rf "$tree"; done
    work_trees=()
}
# bash runs this on INT, TERM and HUP too, as the script dies of them.
trap remove_work_trees EXIT

# new_work_tree KIND: makes .deps/KIND.XXXXXX and puts its path in $work_tree.
# Every directory .deps/NAME.XXXXXX is a scratch tree: nothing else in .deps
# is named so.
# This process and its children hold a lock on it for its life, so that no
# other run takes it for a left-over; it is removed when the script ends or is
# interrupted. One that a SIGKILL leaves is removed by the next run.
new_work_tree() {
    local guard
    mkdir -p "$work_trees_deps"
    exec {guard}>"$work_trees_deps/.work-trees.lock"
    flock "$guard"
    work_tree=$(mktemp -d "$work_trees_deps/$1.XXXXXX")
    exec {work_trees_lock}<"$work_tree"
    flock -n "$work_trees_lock"
    work_trees+=("$work_tree")
    exec {guard}>&-
}

# remove_left_over_work_trees: removes the scratch trees of runs that are
# gone, whose lock nothing holds.
remove_left_over_work_trees() {
    local guard tree
    [ -d "$work_trees_deps" ] || return 0
    exec {guard}>"$work_trees_deps/.work-trees.lock"
    flock "$guard"
    for tree in "$work_trees_deps"/?*.??????; do
        [ -d "$tree" ] || continue
        flock -n "$tree" rm -rf "$tree" || true
    done
    exec {guard}>&-
}

# lock_cache_entry ENTRY WHAT: holds the lock of the cache entry ENTRY (a
# directory) until unlock_cache_entry ENTRY or the end of the script, waiting
# while another clone builds the same entry, and saying so. A scratch entry
# that a holder of the lock left is a cut-off run's: it goes.
declare -A cache_entry_locks
lock_cache_entry() {
    local fd
    mkdir -p "$(dirname "$1")"
    exec {fd}>"$1.lock"
    if ! flock -n "$fd"; then
        echo "$2: waiting for another run on this machine, which builds it now"
        flock "$fd"
    fi
    cache_entry_locks[$1]=$fd
    rm -rf "$1".new.*
}

unlock_cache_entry() {
    local fd=${cache_entry_locks[$1]}
    unset "cache_entry_locks[$1]"
    exec {fd}>&-
}

# put_cache_entry DIR ENTRY: copies DIR's files into the cache as ENTRY,
# under a scratch name first, then renamed into place: whole or not at all.
# Needs ENTRY's lock.
put_cache_entry() {
    local staged
    staged=$(mktemp -d "$2.new.XXXXXX")
    cp -a "$1"/. "$staged"/
    mv -T "$staged" "$2"
}
