# shellcheck shell=bash
# Sourced by the scripts that lay out a register page: the six clock
# registers at their offsets, each a little-endian 32-bit word, every other
# byte zero.

source "$(dirname "${BASH_SOURCE[0]}")/command.sh"

register_names=(PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV)
register_offsets=(0x200 0x204 0x208 0x300 0x304 0x310)

# register_value WORD: WORD is a 32-bit register value, in hex with 0x or in
# decimal.
register_value() {
    [[ $1 =~ ^(0[xX][0-9a-fA-F]{1,8}|0|[1-9][0-9]{0,9})$ ]] && (($1 <= 0xFFFFFFFF))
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
