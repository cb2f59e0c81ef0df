#!/usr/bin/env bash
# Runs the native pllpeek against register values of your choosing: a page
# file stands in for /dev/mem inside a private mount namespace.
#   simulated-board.sh [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -eq 0 ]; then
    set -- 0x10e 0x10a 0x110 2 2 4
elif [ $# -ne 6 ]; then
    echo "usage: $0 [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]" >&2
    exit 2
fi
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
mkdir "$board/dev"
"$here/register-page.sh" "$board/dev/mem" "$@"
unshare --map-root-user --mount --propagation private -- \
    bash -c 'mount --rbind "$1/dev" /dev && exec "$2"' board "$board" "$here/../build/host/pllpeek"
