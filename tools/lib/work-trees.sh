# shellcheck shell=bash
# Sourced by the scripts that build in .deps: scratch trees that never outlive
# their run.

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
