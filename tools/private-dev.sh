#!/usr/bin/env bash
# Runs COMMAND with DIR as its /dev, in a mount namespace of its own, so that
# a pllpeek run there, natively or under qemu-arm, can open no /dev/mem but
# the page file in DIR: never the machine's own, not even when DIR lacks one.
# Root needs nothing more; anyone else needs unprivileged user namespaces and
# becomes root of one.
#   private-dev.sh DIR COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 DIR COMMAND [ARGS...]" >&2; exit 2; }
dir=$(cd "$1" && pwd)
shift
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
# shellcheck disable=SC2016 # the inner shell expands these
exec unshare "${as_root[@]}" --mount --propagation private -- \
    sh -c 'mount --rbind "$0" /dev && exec "$@"' "$dir" "$@"
