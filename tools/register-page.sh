#!/usr/bin/env bash
# Lays out a register page: the six clock registers at their offsets, each a
# little-endian 32-bit word, every other byte zero.
#   register-page.sh [--page-only] FILE PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV
# FILE stands in for /dev/mem: a sparse file laid out like physical memory,
# with the page at 0xD8130000. With --page-only FILE is the 4096-byte page
# alone. Values are hex with 0x (0x10e) or decimal (270), 32 bits each.
# Sourced, it defines register_values_ok and write_register_page, whose
# messages then carry the name of the script that sourced it.

register_names=(PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV)
register_offsets=(0x200 0x204 0x208 0x300 0x304 0x310)

# register_values_ok VALUES...: says which value is not a register value.
register_values_ok() {
    local i value
    for i in "${!register_names[@]}"; do
        value=${*:i+1:1}
        if ! [[ $value =~ ^(0[xX][0-9a-fA-F]{1,8}|0|[1-9][0-9]{0,9})$ ]] || ((value > 0xFFFFFFFF)); then
            echo "${0##*/}: ${register_names[i]}: not a 32-bit register value: '$value'" >&2
            return 1
        fi
    done
}

# write_register_page FILE page|mem VALUES...
write_register_page() {
    local file=$1 layout=$2 base=0 i value word
    shift 2
    rm -f "$file"
    if [ "$layout" = mem ]; then
        base=$((0xD8130000))
        truncate -s $((base + 4096)) "$file"
    else
        truncate -s 4096 "$file"
    fi
    for i in "${!register_offsets[@]}"; do
        value=${*:i+1:1}
        printf -v word '\\x%02x\\x%02x\\x%02x\\x%02x' \
            $((value & 0xFF)) $((value >> 8 & 0xFF)) $((value >> 16 & 0xFF)) $((value >> 24 & 0xFF))
        printf '%b' "$word" | dd of="$file" bs=1 seek=$((base + register_offsets[i])) conv=notrunc status=none
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    usage="usage: ${0##*/} [--page-only] FILE PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV

Writes FILE to stand in for /dev/mem: a sparse file laid out like physical
memory, the six clock registers at 0xD8130000 plus their offsets, each a
little-endian 32-bit word; with --page-only, the 4096-byte page alone.
Values are hex with 0x (0x10e) or decimal (270)."
    case ${1:-} in
    -h | --help) echo "$usage"; exit 0 ;;
    --page-only) layout=page; shift ;;
    -*) echo "${0##*/}: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) layout=mem ;;
    esac
    if [ $# -ne 7 ]; then
        echo "${0##*/}: give FILE and all six registers, not $# arguments (see --help)" >&2
        exit 2
    fi
    register_values_ok "${@:2}" || exit 2
    write_register_page "$1" "$layout" "${@:2}"
fi
