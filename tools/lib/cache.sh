# shellcheck shell=bash
# Sourced by the scripts and tests that keep builds between runs: the cache,
# shared by the clones of one user on a machine.
# shellcheck disable=SC2034 # the sourcing script's
pllpeek_cache=${PLLPEEK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pllpeek}
