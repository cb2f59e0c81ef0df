#!/usr/bin/env bash
# Checks how an ARM pllpeek talks to the kernel, from the system calls of a
# good run on the emulated core: /dev/mem opened read-write and synchronous,
# the only file opened; one shared, read-write mapping of the register page
# through that descriptor; and one clock reading per benchmark pass.
#   check_syscalls.sh QEMU_ARM_ARGS... PLLPEEK
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/checks.sh"

# qemu-arm looks absolute paths up under -L first: /dev/mem is the page file.
mkdir "$tmp/dev"
"$here/../tools/register-page.sh" "$tmp/dev/mem" 0x10e 0x10a 0x110 2 2 4 || exit 1
timeout 10 "${@:1:$#-1}" -strace -L "$tmp" "${@: -1}" >"$tmp/stdout" 2>"$tmp/calls"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"

# qemu prints "PID name(args) = result"; keep "name(args) = result".
calls() { sed -n 's/^[0-9]* //p' "$tmp/calls" | grep -E "^($1)\\(" || true; }

opens=$(calls 'open|openat|openat2|creat|open_by_handle_at')
open_re='^open(at)?\((AT_FDCWD,)?"/dev/mem",([A-Z_|]+)\) = ([0-9]+)$'
if [ "$(grep -c . <<<"$opens")" -ne 1 ] || ! [[ $opens =~ $open_re ]]; then
    fail "want one open of /dev/mem, got: ${opens:-none}"
else
    flags="|${BASH_REMATCH[3]}|" fd=${BASH_REMATCH[4]}
    [[ $flags == *"|O_RDWR|"* ]] || fail "/dev/mem is not opened read-write: $opens"
    [[ $flags == *"|O_SYNC|"* || ($flags == *"|__O_SYNC|"* && $flags == *"|O_DSYNC|"*) ]] ||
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

finish "system call checks" "system calls: $opens; $maps; $readings clock readings for $passes passes"
