#!/usr/bin/env bash
# Checks that an executable can run on an ARM9TDMI board: 32-bit little-endian
# ARM, EABI5 soft-float, static, nothing newer than ARMv4T, and small; and
# that it reads the clock registers exactly as the hardware wants.
#   check_image.sh PLLPEEK STRIP_TOOL
set -uo pipefail

image=$1
strip=$2
tools=${strip%strip}
max_stripped=32768
source "$(dirname "$0")/checks.sh"

# Mnemonics from ARMv5 on: blx, clz, ldrd/strd, pld, the v5TE DSP multiplies
# and saturating adds, coprocessor "2" forms, ARMv6/v7 exclusives, barriers,
# extends and bit-field ops, and all of VFP and NEON (they start with v).
cond='(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?'
newer="^((blx|clz|ldrd|strd|pld|pldw|pli|smla[bt][bt]|smlaw[bt]|smul[bt][bt]|smulw[bt]|smlal[bt][bt]\
|qd?add|qd?sub|cdp2|ldc2l?|stc2l?|mcr2|mrc2|mcrr2?|mrrc2?|bkpt|ldrex[bhd]?|strex[bhd]?|clrex|dmb|dsb|isb\
|rev|rev16|revsh|rbit|[su]xta?(b|h|b16)|movw|movt|[su]bfx|bfi|bfc|[su]div|pkhbt|pkhtb|sel|[su]sat(16)?\
|cps(ie|id)?|srs[a-z]*|rfe[a-z]*|setend|wfi|wfe|sev|yield|v[a-z0-9]+)${cond}|(ldr|str)${cond}d)(\.[a-z0-9.]+)?$"

# Prints "function: instruction" for every instruction newer than ARMv4T,
# except in musl's atomics for ARMv6 and v7, which it only calls after
# seeing such a core at start-up.
newer_instructions() {
    "${tools}objdump" -d --no-show-raw-insn "$1" | awk -v newer="$newer" '
        /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
        fn ~ /^<__a_(barrier|cas)_v[67]>:$/ { next }
        /^ +[0-9a-f]+:\t/ {
            split($0, f, "\t")
            if (f[2] ~ newer) print fn " " f[2] " " f[3]
        }'
}

# The check must itself see newer instructions, plain and conditional.
cat >"$tmp/v5te.s" <<'ASM'
    .syntax unified
    .arch armv7-a
    .fpu vfpv3
    .arm
probe:
    blx r3
    clz r0, r1
    clzne r0, r1
    ldrd r0, r1, [r2]
    strdeq r0, r1, [r2]
    pld [r0]
    smlabb r0, r1, r2, r3
    qadd r0, r1, r2
    ldrex r0, [r1]
    dmb ish
    uxtb r0, r1
    movw r0, #1
    vadd.f64 d0, d1, d2
    vldr d0, [r0]
ASM
"${tools}as" -o "$tmp/v5te.o" "$tmp/v5te.s" || fail "cannot assemble the probe"
seen=$(newer_instructions "$tmp/v5te.o" | wc -l)
[ "$seen" -eq 14 ] || fail "the instruction check sees $seen of the probe's 14 newer instructions"

header=$("${tools}readelf" -h "$image")
grep -q 'Class: *ELF32' <<<"$header" || fail "not a 32-bit ELF"
grep -q 'Data: .*little endian' <<<"$header" || fail "not little-endian"
grep -q 'Machine: *ARM$' <<<"$header" || fail "not ARM"
grep -q 'Flags: .*Version5 EABI, soft-float ABI' <<<"$header" || fail "not EABI5 soft-float"
"${tools}readelf" -lW "$image" | grep -q INTERP && fail "asks for a program interpreter"
"${tools}readelf" -d "$image" | grep -q 'no dynamic section' || fail "has a dynamic section"
"${tools}readelf" -A "$image" | grep -q 'Tag_CPU_arch: v4T$' || fail "built for a core newer than ARMv4T"
"${tools}nm" "$image" | grep -q ' \$t' && fail "contains Thumb code"

newer_instructions "$image" >"$tmp/newer"
[ -s "$tmp/newer" ] && fail "instructions newer than ARMv4T:" && head -20 "$tmp/newer"

# The registers are read with six word loads, one per register, in offset
# order: nothing merged, repeated, dropped, narrowed or reordered.
loads=$("${tools}objdump" -d --no-show-raw-insn "$image" |
    sed -n '/<_Z19read_clock_snapshotPVKj>:/,/^$/p' |
    awk -F'\t' '$2 ~ /^(ldr|ldm|ldrb|ldrh|ldrsb|ldrsh)/ {
        if ($2 == "ldr" && match($3, /#[0-9]+\]/)) printf "%s ", substr($3, RSTART + 1, RLENGTH - 2)
        else printf "%s ", $2 }')
[ "$loads" = "512 516 520 768 772 784 " ] || fail "register loads are '$loads', want offsets 512 516 520 768 772 784"

"$strip" -o "$tmp/stripped" "$image"
size=$(stat -c %s "$tmp/stripped")
echo "stripped size: $size bytes (at most $max_stripped)"
[ "$size" -le "$max_stripped" ] || fail "stripped image is $size bytes"

finish "image checks" "image checks passed"
