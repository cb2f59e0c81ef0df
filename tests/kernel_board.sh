#!/usr/bin/env bash
# Runs an ARM pllpeek on a real Linux kernel (tools/kernel-board.sh): on a
# board whose register page pllpeek reads, as root, as an unprivileged user,
# with standard output closed, and traced, so that the count of its clock
# readings, as the kernel reports its calls (on 2.6.14, as its registers
# show them to a tracer), shows which call each one is. On Debian's armmp
# kernel also with the system calls cut to Linux 2.6.14's, on a board whose
# kernel guards the page as its own RAM, and on one with nothing at the
# page's address.
# Then PROBE (kernel_entry_probe) tells how the kernel enters calls and what
# each call answers, which must be what the kernel its kind stands for did.
#   kernel_board.sh KIND PLLPEEK INIT PROBE
set -uo pipefail

kind=$1 pllpeek=$2 init=$3 probe=$4
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
source "$here/checks.sh"
source "$here/report_model.sh"

# boot NAME [kernel-board.sh options]: boots with the runs in $tmp/NAME.runs
# and $program (default pllpeek) as /pllpeek.
boot() {
    local name=$1
    shift
    local start=$SECONDS
    "$tools/kernel-board.sh" --kernel "$kind" --init "$init" "$@" \
        "${program:-$pllpeek}" "$tmp/page" "$tmp/$name.runs" "$tmp/$name" ||
        { subject=$name fail "the board did not finish"; return 1; }
    echo "$kind boot '$name': $((SECONDS - start)) s"
}

# check RESULTS RUN STATUS STDERR STDOUT [KERNEL_LOG_PATTERN]
check() {
    local results=$1 want_status=$3 want_stderr=$4 want_stdout=$5 want_kernel=${6:-}
    subject="$kind $2"
    local status
    status=$(cat "$results/$2.status" 2>/dev/null) || { fail "did not run"; return; }
    [ "$status" = "$want_status" ] || fail "exit status $status, want $want_status"
    [ "$(cat "$results/$2.stderr")" = "$want_stderr" ] ||
        fail "stderr '$(cat "$results/$2.stderr")', want '$want_stderr'"
    if [ -z "$want_stdout" ]; then
        [ -s "$results/$2.stdout" ] && fail "stdout should be empty, got: $(cat "$results/$2.stdout")"
    else
        check_output "$want_stdout" "$results/$2.stdout"
    fi
    if [ -n "$want_kernel" ] && ! grep -q "$want_kernel" "$results/$2.kernel"; then
        fail "the kernel did not log '$want_kernel': $(cat "$results/$2.kernel")"
    fi
}

# The benchmark's clock readings as the kernel counts the calls: where the
# kernel has clock_gettime64 (403), one per reading. On 2.6.14, as on every
# kernel before 5.1, it answers ENOSYS once, and every reading after that is
# one clock_gettime (263). gettimeofday (78) never. "readings" is one per
# pass and one at the start.
#   kind         403       263       78
clock_table='
armmp        readings  0         0
arm9-oabi    readings  0         0
arm9-eabi    readings  0         0
arm9-2.6.14  1         readings  0
'
clock_readings_ok() {
    local passes row column want got
    passes=$(sed -n 's/^BogoCPUBench value \([0-9]*\)$/\1/p' "$tmp/board/counted.stdout")
    [ -n "$passes" ] || return 0
    read -ra row < <(grep "^$kind " <<<"$clock_table")
    column=1
    for number in 403 263 78; do
        want=${row[column]/readings/$((passes + 1))}
        column=$((column + 1))
        got=$(awk -v n="$number" '$1 == n { print $2 }' "$tmp/board/counted.calls")
        [ "${got:-0}" = "$want" ] || fail "call $number made ${got:-0} times for $passes passes, want $want"
    done
}

seed=${PLLPEEK_E2E_SEED:-$(date +%s)}
RANDOM=$seed
random_registers
echo "register page from seed $seed:$(printf " 0x%08x" "${regs[@]}")"
"$tools/register-page.sh" --page-only "$tmp/page" "${regs[@]}"
report=$(model_report "${regs[@]}")

# The board: the kernel's RAM ends at 256 MiB, so it maps the page like a
# device register block.
cat >"$tmp/board.runs" <<'EOF'
as-root /pllpeek
as-user --user /pllpeek
stdout-closed --close-stdout /pllpeek
counted --count-calls /pllpeek
EOF
# Debian's kernel can filter system calls: there, every call that 2.6.14
# lacks answers ENOSYS.
[ "$kind" = armmp ] && echo "calls-of-2.6.14 --calls-of-2.6.14 /pllpeek" >>"$tmp/board.runs"
# The kernel each kind boots, as its banner on the console names it.
banner='Linux version 6\.1\.'
[ "$kind" != arm9-2.6.14 ] || banner='Linux version 2\.6\.14 '
if boot board --page-after "$tmp/page-after"; then
    subject="$kind board"
    grep -q "$banner" "$tmp/board/console.log" ||
        fail "its console does not say '$banner': $(grep -m 1 'Linux version' "$tmp/board/console.log")"
    check "$tmp/board" as-root 0 "" "$report"
    check "$tmp/board" as-user 1 "open: Permission denied" ""
    check "$tmp/board" stdout-closed 1 "write: Bad file descriptor" ""
    [ "$kind" = armmp ] && check "$tmp/board" calls-of-2.6.14 0 "" "$report"
    check "$tmp/board" counted 0 "" "$report"
    subject="$kind board"
    cmp -s "$tmp/page" "$tmp/page-after" || fail "the register page changed"
    clock_readings_ok
fi

if [ "$kind" = armmp ]; then
    # The page is the kernel's own RAM, which its /dev/mem refuses to map.
    echo "protected /pllpeek" >"$tmp/protected.runs"
    boot protected --append "" &&
        check "$tmp/protected" protected 1 "mmap: Operation not permitted" ""

    # Nothing answers at the page's address: the first register read is a
    # bus error, before any output; 135 is 128 + SIGBUS.
    echo "nothing-there /pllpeek" >"$tmp/empty.runs"
    boot empty --memory 1G &&
        check "$tmp/empty" nothing-there 135 "" "" "external abort on non-linefetch"
fi

# What the probe must see. kuser: the helpers' version (6.1 has five
# helpers; 2.6.12 to 2.6.14 had two, 2.6.15 three). after-2.6.14: openat
# (322), after 2.6.14's last call, set_mempolicy (321), made by the old ABI's
# rule. indirect: the old ABI's indirect call given 0x900000|getpid, then a
# bare getpid (an EABI kernel without the old ABI's calls has no call 113).
#   kind         kuser  after-2.6.14  indirect
entry_table='
armmp        5      descriptor    ENOSYS ENOSYS
arm9-oabi    5      descriptor    pid    pid
arm9-eabi    5      descriptor    pid    pid
arm9-2.6.14  2      ENOSYS        pid    ENOSYS
'
read -r _ kuser after indirect bare < <(grep "^$kind " <<<"$entry_table")
say() { case $1 in pid) echo "the process id" ;; descriptor) echo "a descriptor" ;; *) echo "$1" ;; esac; }

# What each call answers, made the old ABI's way, on Linux 6.1 and on 2.6.14:
# every call the release file can make (SAME_LAYOUT in arm_isa.py, which
# this table must cover), the ARM-private calls, and the calls with 32-bit
# times that every kernel before 5.1 served. 2.6.14 has no get_tls, and
# meant a private call it does not know to answer ENOSYS, but its test
# compared the whole number, 0x9f0006, with 0x7ff: SIGILL.
#   call                          6.1      2.6.14
calls_table='
exit (1)                          served   served
open (5)                          served   served
close (6)                         served   served
getpid (20)                       served   served
ioctl (54)                        served   served
gettimeofday (78)                 served   served
_llseek (140)                     served   served
writev (146)                      served   served
sched_yield (158)                 served   served
sched_rr_get_interval (161)       served   served
nanosleep (162)                   served   served
poll (168)                        served   served
mmap2 (192)                       served   served
fcntl64 (221)                     served   served
futex (240)                       served   served
exit_group (248)                  served   served
set_tid_address (256)             served   served
clock_gettime (263)               served   served
clock_getres (264)                served   served
clock_gettime64 (403)             served   ENOSYS
breakpoint (0xf0001)              SIGTRAP  SIGTRAP
cacheflush (0xf0002)              served   served
usr26 (0xf0003)                   SIGILL   SIGILL
usr32 (0xf0004)                   SIGILL   SIGILL
set_tls (0xf0005)                 served   served
get_tls (0xf0006)                 served   SIGILL
'
column=3
[ "$kind" != arm9-2.6.14 ] || column=4
# shellcheck disable=SC2016 # awk's fields
calls_want=$(awk -v c="$column" 'NF { print $1 " " $2 ": " $c }' <<<"$calls_table")
same_layout=$(PYTHONPATH=$here python3 -B -c 'import arm_isa
for n in arm_isa.SAME_LAYOUT: print(hex(n) if n >= 0xf0000 else n)' | sort)
uncovered=$(comm -23 <(echo "$same_layout") <(sed -n 's/^[^ ]* (\([0-9a-fx]*\)).*/\1/p' <<<"$calls_table" | sort))
subject="$kind entry probe"
[ -z "$uncovered" ] || fail "the probe does not make calls the file may make: $(tr '\n' ' ' <<<"$uncovered")"

echo "entry /pllpeek" >"$tmp/entry.runs"
if program=$probe boot entry; then
    subject="$kind entry probe"
    want="kuser helpers: version $kuser
openat (322), after 2.6.14's last call: $(say "$after")
syscall (113) given 0x900000|getpid: $(say "$indirect")
syscall (113) given a bare getpid: $(say "$bare")
$calls_want
open, cancellation-point path: a descriptor
syscall(), run-time path: the process id"
    [ "$(cat "$tmp/entry/entry.status" 2>/dev/null)" = 0 ] ||
        fail "status $(cat "$tmp/entry/entry.status" 2>/dev/null), stderr: $(cat "$tmp/entry/entry.stderr" 2>/dev/null)"
    diff <(echo "$want") "$tmp/entry/entry.stdout" >"$tmp/entry.diff" || fail "sees another kernel: $(cat "$tmp/entry.diff")"
fi

finish "real-kernel checks" "all $kind real-kernel checks passed"
