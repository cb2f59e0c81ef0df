# shellcheck shell=bash
# Sourced by the scripts that lay out a register page: the six clock
# registers at their offsets, each a little-endian 32-bit word, every other
# byte zero.

source "$(dirname "${BASH_SOURCE[0]}")/command.sh"

register_names=(PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV)
register_offsets=(0x200 0x204 0x208 0x300 0x304 0x310)

# register_number WORD: the 32-bit register value WORD, in hex with 0x
# (0x10e, devmem's 0x0000010E) or in decimal (270, 0270), leading zeros and
# all, or a negative decimal for its two's complement (-1, 0xFFFFFFFF), as a
# number from 0 to 4294967295; fails where WORD is none.
register_number() {
    local word=$1 base=10 digits value
    if [[ $word =~ ^0[xX]([0-9a-fA-F]+)$ ]]; then
        base=16 digits=${BASH_REMATCH[1]}
    elif [[ $word =~ ^-?([0-9]+)$ ]]; then
        digits=${BASH_REMATCH[1]}
    else
        return 1
    fi
    while [ ${#digits} -gt 1 ] && [ "${digits:0:1}" = 0 ]; do digits=${digits:1}; done
    [ ${#digits} -le $((base == 16 ? 8 : 10)) ] || return 1
    value=$(($base#$digits))
    if [[ $word == -* ]]; then
        ((value <= 0x80000000)) || return 1
        value=$((-value & 0xFFFFFFFF))
    fi
    ((value <= 0xFFFFFFFF)) && echo "$value"
}

# register_value WORD: WORD is a 32-bit register value, as register_number
# reads it.
register_value() {
    register_number "$1" >/dev/null
}

# register_values_ok VALUES...: says which value is not a register value.
register_values_ok() {
    local i value
    for i in "${!register_names[@]}"; do
        value=${*:i+1:1}
        register_value "$value" && continue
        error "${register_names[i]}: not a 32-bit register value: '$value'"
        return 1
    done
}

# write_register_page FILE page|mem VALUES...: else says in one line why it
# cannot, and fails.
write_register_page() {
    local file=$1 layout=$2 base=0 i value word why
    shift 2
    [ "$layout" = page ] || base=$((0xD8130000))
    if ! why=$(rm -f "$file" 2>&1 && truncate -s $((base + 4096)) "$file" 2>&1); then
        error "cannot write $file: ${why##*: }"
        return 1
    fi
    for i in "${!register_offsets[@]}"; do
        value=$(register_number "${*:i+1:1}")
        printf -v word '\\x%02x\\x%02x\\x%02x\\x%02x' \
            $((value & 0xFF)) $((value >> 8 & 0xFF)) $((value >> 16 & 0xFF)) $((value >> 24 & 0xFF))
        printf '%b' "$word" | dd of="$file" bs=1 seek=$((base + register_offsets[i])) conv=notrunc status=none
    done
}
