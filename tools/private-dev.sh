#!/usr/bin/env bash
# usage: tools/private-dev.sh DIR COMMAND [ARGS...]
#
# Runs COMMAND with DIR as its /dev, in a mount namespace of its own, so that
# it can open no /dev/mem but DIR/mem (tools/register-page.sh lays one out),
# never the machine's own, not even when DIR lacks one. Needs root or
# unprivileged user namespaces.

# Anyone but root becomes root of a user namespace, which may then mount.
set -euo pipefail
source "$(dirname "$0")/lib/command.sh"
parse_options + "$@"
set -- "${arguments[@]}"
[ $# -ge 2 ] || usage_error "give DIR and COMMAND (see --help)"
[ -d "$1" ] || die "no folder $1"
dir=$(cd "$1" && pwd)
shift
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
# shellcheck disable=SC2016 # the inner shell expands these
exec unshare "${as_root[@]}" --mount --propagation private -- \
    sh -c 'mount --rbind "$0" /dev && exec "$@"' "$dir" "$@"
