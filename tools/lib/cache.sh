# shellcheck shell=bash
# Sourced by the scripts and tests that keep builds between runs: the cache,
# shared by the clones of one user on a machine, and its entries, which
# appear whole or not at all.
# shellcheck disable=SC2034 # the sourcing script's
pllpeek_cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}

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
# Fails, leaving no ENTRY, where a step fails. Needs ENTRY's lock.
put_cache_entry() {
    local staged
    staged=$(mktemp -d "$2.new.XXXXXX") || return 1
    cp -a "$1"/. "$staged"/ && mv -T "$staged" "$2" && return 0
    rm -rf "$staged"
    return 1
}

# install_cache_entry ENTRY DIR KEY: DIR, a copy of the cache entry ENTRY,
# with the file key saying KEY, whole or not at all: copied under a scratch
# name, the key written last, then put in DIR's place. Fails, leaving DIR
# without a key, where a step fails. Needs ENTRY's lock.
install_cache_entry() {
    local staged
    rm -rf "$2".new.*
    mkdir -p "$(dirname "$2")" && staged=$(mktemp -d "$2.new.XXXXXX") || return 1
    if cp -a "$1"/. "$staged"/ && echo "$3" >"$staged/key" && rm -rf "$2" && mv -T "$staged" "$2"; then
        return 0
    fi
    rm -rf "$staged"
    return 1
}
