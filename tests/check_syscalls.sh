#!/usr/bin/env bash
# Checks how an ARM pllpeek talks to the kernel, from the system calls of a
# good run on the emulated core, in a mount namespace whose /dev holds only
# the register page: /dev/mem opened read-write and synchronous, the only file
# opened; one shared, read-write mapping of the register page through that
# descriptor; one clock reading per benchmark pass; and no call but those of
# arm_calls.def that a normal run may make, each in Linux 2.6.14's ARM table
# or with a fallback that is.
# Every call made through the old ABI's indirect call passes its number as
# old-ABI code does, 0x900000|n, which kernels before 2.6.16 require: pllpeek's
# own, and those of the C library's cancellation-point path, which PROBE
# (kernel_entry_probe) brings in. qemu-arm serves a call whose svc immediate
# is not 0 as the old ABI's, so the run-time path here takes the old ABI's
# road; the boards with EABI kernels show the other.
#   check_syscalls.sh QEMU_ARM_ARGS... PLLPEEK PROBE
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

# The calls a normal run may make: those with a RUN in arm_calls.def that
# does not begin "never". A call made through the old ABI's indirect call,
# syscall (113), counts as the call it makes.
allowed=$(python3 -B "$here/arm_calls.py" NAME RUN | awk -F '\t' '$2 != "" && $2 !~ /^never/ { print $1 }')

emulator=("${@:1:$#-2}") pllpeek=${*: -2:1} probe=${*: -1}
limit=$((10 * ${PLLPEEK_TIME_SCALE:-1}))

# indirect_numbers_ok WHO STRACE: qemu prints an indirect call as
# "PID syscall(N,...)" with N as the program put it in r0.
indirect_numbers_ok() {
    local bare
    bare=$(grep -oE '^[0-9]+ syscall\([0-9]+' "$2" | sed 's/.*(//' |
        while read -r n; do [ $((n & 0xfff00000)) -eq $((0x900000)) ] || echo "$n"; done | sort -u)
    [ -z "$bare" ] || fail "$1: indirect calls with numbers a kernel before 2.6.16 refuses: $(tr '\n' ' ' <<<"$bare")"
}

timeout "$limit" "${emulator[@]}" -strace "$probe" --libc-only >"$tmp/probe.out" 2>"$tmp/probe.strace"
want_probe=$(grep -v '^#' "$here/../board/common/every-kernel.expected")
[ "$(cat "$tmp/probe.out")" = "$want_probe" ] || fail "the probe says: $(cat "$tmp/probe.out")"
[ "$(grep -cE '^[0-9]+ syscall\(' "$tmp/probe.strace")" -eq 2 ] ||
    fail "the probe's two calls did not go through the indirect call: $(cat "$tmp/probe.strace")"
indirect_numbers_ok "the C library's run-time paths" "$tmp/probe.strace"

mkdir "$tmp/dev"
"$here/../tools/register-page.sh" "$tmp/dev/mem" 0x10e 0x10a 0x110 2 2 4 || exit 1
timeout "$limit" "$here/../tools/private-dev.sh" "$tmp/dev" \
    "${emulator[@]}" -strace "$pllpeek" >"$tmp/stdout" 2>"$tmp/strace"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
indirect_numbers_ok pllpeek "$tmp/strace"

# qemu prints "PID name(args) = result". A call through the old ABI's indirect
# call shows as "PID syscall(N,...)PID name(args) = result", then " = result".
sed -nE 's/^[0-9]+ syscall\([0-9,]*\)[0-9]+ /syscall:/p; t; s/^[0-9]+ //p' "$tmp/strace" >"$tmp/calls"
calls() { sed 's/^syscall://' "$tmp/calls" | grep -E "^($1)\\(" || true; }

unknown=$(sed -E 's/^syscall://; s/\(.*//' "$tmp/calls" | sort -u |
    while read -r name; do grep -qxF "$name" <<<"$allowed" || echo "$name"; done)
[ -z "$unknown" ] || fail "calls that a normal run does not make (arm_calls.def): $(tr '\n' ' ' <<<"$unknown")"

opens=$(calls 'open|openat|openat2|creat|open_by_handle_at')
open_re='^open(at)?\((AT_FDCWD,)?"/dev/mem",([A-Z_|]+)\) = ([0-9]+)$'
if [ "$(grep -c . <<<"$opens")" -ne 1 ] || ! [[ $opens =~ $open_re ]]; then
    fail "want one open of /dev/mem, got: ${opens:-none}"
else
    flags="|${BASH_REMATCH[3]}|" fd=${BASH_REMATCH[4]}
    [[ $flags == *"|O_RDWR|"* ]] || fail "/dev/mem is not opened O_RDWR: $opens"
    # qemu names the target's O_SYNC (0x101000) by its two bits.
    [[ $flags == *"|O_DSYNC|"* && $flags == *"|__O_SYNC|"* ]] ||
        fail "/dev/mem is not opened with O_SYNC: $opens"
fi

maps=$(calls 'mmap|mmap2')
want_map="mmap2(NULL,4096,PROT_READ|PROT_WRITE,MAP_SHARED,${fd:-3},0xd8130) = "
if [ "$(grep -c . <<<"$maps")" -ne 1 ] || [[ $maps != "$want_map"* ]]; then
    fail "want one mapping, ${want_map% = }, got: ${maps:-none}"
fi

passes=$(sed -n 's/^BogoCPUBench value \([0-9]*\)$/\1/p' "$tmp/stdout")
readings=$(calls 'gettimeofday|clock_gettime|clock_gettime64' | grep -c .)
if [ -z "$passes" ]; then
    fail "no benchmark line in: $(cat "$tmp/stdout")"
elif [ "$readings" -ne $((passes + 1)) ]; then
    fail "$readings clock readings for $passes passes; want one at the start and one per pass"
fi

finish "system call checks" \
    "system calls: $opens; $maps; $readings clock readings for $passes passes; none that a normal run does not make;\
 every indirect call's number 0x900000|n"
