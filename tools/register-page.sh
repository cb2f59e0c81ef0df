#!/usr/bin/env bash
# usage: tools/register-page.sh [--page-only] FILE PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV
#
# Writes FILE to stand in for /dev/mem: a sparse file laid out like physical
# memory, the six clock registers at 0xD8130000 plus their offsets, each a
# little-endian 32-bit word; with --page-only, the 4096-byte page alone.
# Values are hex with 0x (0x10e) or decimal (270).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/command.sh"
source "$here/lib/registers.sh"

option_page_only=no
parse_options 'page-only' "$@"
set -- "${arguments[@]}"
layout=mem
[ "$option_page_only" = no ] || layout=page
[ $# -eq 7 ] || usage_error "give FILE and all six registers, not $# arguments (see --help)"
register_values_ok "${@:2}" || exit 2
write_register_page "$1" "$layout" "${@:2}" || exit 1
