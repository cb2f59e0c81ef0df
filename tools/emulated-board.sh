#!/usr/bin/env bash
# Runs an ARMv4T pllpeek on an emulated board: an ARM9TDMI-class core
# (qemu-arm -cpu ti925t) under an old EABI kernel, with register values of
# your choosing behind /dev/mem. Needs no root.
#   emulated-board.sh [--pllpeek FILE] [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]
# The default registers are those of a plausible board: PLL A 700 MHz and
# CPU divider 2, AHB divider 2, PLL C 800 MHz and RAM divider 4.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

pllpeek=$here/../build/armv4t/pllpeek
if [ "${1:-}" = --pllpeek ]; then
    pllpeek=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    set -- 0x10e 0x10a 0x110 2 2 4
elif [ $# -ne 6 ]; then
    echo "usage: $0 [--pllpeek FILE] [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]" >&2
    exit 2
fi
if [ ! -x "$pllpeek" ]; then
    echo "$0: no executable at $pllpeek; run tools/setup.sh first" >&2
    exit 2
fi

# qemu-arm looks absolute paths up under -L first: /dev/mem is the page file.
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
mkdir "$board/dev"
"$here/register-page.sh" "$board/dev/mem" "$@"
qemu-arm -cpu ti925t -r 2.6.16 -L "$board" "$pllpeek"
