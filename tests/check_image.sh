#!/usr/bin/env bash
# Checks that an executable can run on an ARM9TDMI board under every ARM
# Linux kernel: 32-bit little-endian ARM, EABI5 soft-float, static, ARMv4T
# instructions in ARM state only, every system call made for old-ABI and EABI
# kernels alike (arm_isa.py), and small; and that it reads the clock
# registers exactly as the hardware wants, and writes none of them.
# The C library's run-time path is checked in PROBE (kernel_entry_probe) too,
# which links all of it; the image holds only what pllpeek calls.
#   check_image.sh PLLPEEK STRIP_TOOL PROBE
set -uo pipefail

image=$1
strip=$2
probe=$3
tools=${strip%strip}
max_stripped=32768
here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

# The instruction check must find every later instruction, Thumb routine,
# undefined word and wrongly made system call of its probe, one per
# function, and pass its ARMv4T sample.
"${tools}as" -o "$tmp/probe.o" "$here/isa_probe.s" || fail "cannot assemble the probe"
python3 -B "$here/arm_isa.py" "$tmp/probe.o" >"$tmp/probe.found"
want=$("${tools}readelf" -sW "$tmp/probe.o" | awk '$4 == "FUNC" && $8 != "v4t_sample" { print $8 }' | sort)
found=$(awk '{ print $1 }' "$tmp/probe.found" | sort -u)
if [ "$found" != "$want" ]; then
    fail "the instruction check does not see its probe as it should; missed or wrongly found:"
    comm -3 <(echo "$want") <(echo "$found")
else
    echo "the instruction check finds all $(grep -c . <<<"$want") wrong routines of its probe and passes its sample"
fi

run_time_path='__syscall_dyn|__syscall_cp_asm'
[ "$("${tools}nm" "$probe" | grep -cE " T ($run_time_path)$")" -eq 2 ] || fail "the probe lacks the run-time path"
python3 -B "$here/arm_isa.py" "$probe" >"$tmp/probe-found"
if grep -E "^($run_time_path) " "$tmp/probe-found"; then
    fail "the C library's run-time path, as above"
fi

header=$("${tools}readelf" -h "$image")
grep -q 'Class: *ELF32' <<<"$header" || fail "not a 32-bit ELF"
grep -q 'Data: .*little endian' <<<"$header" || fail "not little-endian"
grep -q 'Machine: *ARM$' <<<"$header" || fail "not ARM"
grep -q 'Flags: .*Version5 EABI, soft-float ABI' <<<"$header" || fail "not EABI5 soft-float"
"${tools}readelf" -lW "$image" | grep -q INTERP && fail "asks for a program interpreter"
"${tools}readelf" -d "$image" | grep -q 'no dynamic section' || fail "has a dynamic section"
"${tools}readelf" -A "$image" | grep -q 'Tag_CPU_arch: v4T$' || fail "built for a core newer than ARMv4T"
if ! python3 -B "$here/arm_isa.py" "$image" >"$tmp/found"; then
    fail "code that an ARM9TDMI board cannot run, or not under every kernel:"
    head -n 20 "$tmp/found"
fi

# The registers are read with six word loads, one per register, in offset
# order, through one base: nothing merged, repeated, dropped, narrowed or
# reordered. Nothing is stored through that base, and nothing else but the
# six words of the snapshot, at offsets below 24 of another base.
"${tools}objdump" -d --no-show-raw-insn "$image" | sed -n '/<_Z19read_clock_snapshotPVKj>:/,/^$/p' >"$tmp/snapshot.s"
# shellcheck disable=SC2016 # awk's fields
access='function operand(text) {
        base = text; sub(/^[^[]*\[/, "", base); sub(/[],].*$/, "", base)
        offset = 0; if (match(text, /#[0-9]+\]/)) offset = substr(text, RSTART + 1, RLENGTH - 2) + 0
    }'
loads=$(awk -F'\t' "$access"'
    $2 ~ /^(ldr|ldm|ldrb|ldrh|ldrsb|ldrsh|swp)/ {
        operand($3)
        printf "%s ", $2 == "ldr" ? base " " offset : $2 }' "$tmp/snapshot.s")
want=$(printf '%s 512 %s 516 %s 520 %s 768 %s 772 %s 784 ' "${loads%% *}" "${loads%% *}" "${loads%% *}" \
    "${loads%% *}" "${loads%% *}" "${loads%% *}")
[ "$loads" = "$want" ] || fail "register loads are '$loads', want offsets 512 516 520 768 772 784 through one base"
stores=$(awk -F'\t' -v page="${loads%% *}" "$access"'
    $2 ~ /^(str|stm|swp)/ {
        operand($3)
        if ($2 != "str" || base == page || offset >= 24) print $2 "\t" $3 }' "$tmp/snapshot.s")
[ -z "$stores" ] || fail "stores through the register page, or other than the snapshot's: $(tr '\n\t' '; ' <<<"$stores")"

"$strip" -o "$tmp/stripped" "$image"
size=$(stat -c %s "$tmp/stripped")
echo "stripped size: $size bytes (at most $max_stripped)"
[ "$size" -le "$max_stripped" ] || fail "stripped image is $size bytes"

finish "image checks" "image checks passed"
