#!/usr/bin/env bash
# Writes FILE as a stand-in for /dev/mem: a sparse file laid out like
# physical memory, with the clock registers at 0xD8130000 + offset, each a
# little-endian 32-bit word.
#   register-page.sh FILE PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV
set -euo pipefail

if [ $# -ne 7 ]; then
    echo "usage: $0 FILE PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV" >&2
    exit 2
fi
file=$1
shift

clock_regs_phys=$((0xD8130000))
offsets=(0x200 0x204 0x208 0x300 0x304 0x310)

rm -f "$file"
truncate -s $((clock_regs_phys + 4096)) "$file"
for i in "${!offsets[@]}"; do
    value=${@:i+1:1}
    if ! [[ $value =~ ^(0[xX][0-9a-fA-F]{1,8}|0|[1-9][0-9]{0,9})$ ]] || ((value > 0xFFFFFFFF)); then
        echo "$0: not a 32-bit register value: $value" >&2
        exit 2
    fi
    printf -v word '\\x%02x\\x%02x\\x%02x\\x%02x' \
        $((value & 0xFF)) $((value >> 8 & 0xFF)) $((value >> 16 & 0xFF)) $((value >> 24 & 0xFF))
    printf "$word" | dd of="$file" bs=1 seek=$((clock_regs_phys + offsets[i])) conv=notrunc status=none
done
