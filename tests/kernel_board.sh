#!/usr/bin/env bash
# Runs an ARM pllpeek on an emulated board's real Linux kernel
# (tools/libexec/boot-board.sh): on a board whose register page pllpeek reads,
# as root, as an unprivileged user, with standard output closed, and traced,
# so that the count of its clock readings, as the kernel reports its calls
# (before 5.3, as its registers show them to a tracer), shows which call each
# one is. Where the board's row says so, also on a board whose kernel guards
# the page as its own RAM, and on one with nothing at the page's address.
# Then PROBE (kernel_entry_probe) tells how the kernel enters calls and what
# each call answers, which must be what the board's row says.
#   kernel_board.sh KIND PLLPEEK INIT PROBE
set -uo pipefail

kind=$1 pllpeek=$2 init=$3 probe=$4
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
source "$here/checks.sh"
source "$here/report_model.sh"

# What each board must answer, by column; a board without a row fails at
# once.
#   banner      its kernel's version, as the console's banner begins it
#   403 263 78  how many times the traced run makes clock_gettime64,
#               clock_gettime and gettimeofday: where the kernel has
#               clock_gettime64 (5.1 and later), one per reading; before
#               that, as on 2.6.14, it answers ENOSYS once, and every
#               reading after that is one clock_gettime. "readings" is one
#               per pass and one at the start.
#   kuser       the kuser helpers' version: 2.6.12 to 2.6.14 had two
#               helpers, 2.6.15 and 2.6.16 three, 6 and 7 five
#   number      where it reads a call's number from, given sched_yield in
#               the svc immediate and getpid in r7: the old ABI reads the
#               immediate; EABI, r7; EABI with the old ABI's calls, the
#               immediate where it is not 0
#   after       what openat (322), after 2.6.14's last call, set_mempolicy
#               (321), answers, made by the old ABI's rule
#   indirect    what the old ABI's indirect call answers, given
#               0x900000|getpid, then a bare getpid (an EABI kernel without
#   bare        the old ABI's calls has no call 113); before 2.6.18 its
#               sys_syscall took the number with eor, after with bic
#   svc0        what getpid made the EABI way, svc 0 with 20 in r7, comes
#               to: an old-ABI kernel reads the immediate, 0, and kills the
#               caller with SIGILL; 2.6.14 with SIGSEGV, since its
#               bad_syscall hands a process whose personality is not
#               PER_LINUX (an ELF's is PER_LINUX_32BIT) to its exec domain,
#               whose default handler sends SIGSEGV
#   calls       the column of the calls' table below that it answers as
#   also        the further runs it makes, or "-": protected (the page is
#               the kernel's own RAM), nothing-there (nothing answers at the
#               page's address)
boards='
kind                banner  403       263       78  kuser  number     after       indirect  bare    svc0     calls  also
armmp               6.1     readings  0         0   5      r7         descriptor  ENOSYS    ENOSYS  served   6+     protected,nothing-there
armmp-6.12          6.12    readings  0         0   5      r7         descriptor  ENOSYS    ENOSYS  served   6+     protected,nothing-there
armmp-7.2           7.2     readings  0         0   5      r7         descriptor  ENOSYS    ENOSYS  served   6+     protected,nothing-there
arm9-oabi           7.2     readings  0         0   5      immediate  descriptor  pid       pid     SIGILL   6+     -
arm9-eabi           6.12    readings  0         0   5      immediate  descriptor  pid       pid     served   6+     -
arm9-2.6.14         2.6.14  1         readings  0   2      immediate  ENOSYS      pid       ENOSYS  SIGSEGV  2.6    -
arm9-2.6.16         2.6.16  1         readings  0   3      r7         ENOSYS      ENOSYS    ENOSYS  served   2.6    -
arm9-2.6.16-compat  2.6.16  1         readings  0   3      immediate  ENOSYS      pid       ENOSYS  served   2.6    -
'

# table_row TABLE KEY: sets cell[COLUMN] for each column of the row of TABLE
# that begins with KEY, the columns named by TABLE's first line; fails where
# TABLE has no such row.
declare -A cell
table_row() {
    local heading row i
    read -ra heading < <(grep -m 1 . <<<"$1")
    read -ra row < <(grep "^$2 " <<<"$1")
    [ ${#row[@]} -eq ${#heading[@]} ] || return 1
    cell=()
    for i in "${!heading[@]}"; do cell[${heading[i]}]=${row[i]}; done
}
if ! table_row "$boards" "$kind"; then
    echo "FAIL $kind: no row for this board in the table of tests/kernel_board.sh, which says what it must answer"
    exit 1
fi
# also RUN: the board's row names RUN among its further runs.
also() { [[ ,${cell[also]}, == *,$1,* ]]; }

# boot NAME [boot-board.sh options]: boots with the runs in $tmp/NAME.runs
# and $program (default pllpeek) as /pllpeek.
boot() {
    local name=$1
    shift
    local start=$SECONDS
    "$tools/libexec/boot-board.sh" --kernel "$kind" --init "$init" "$@" \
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

# The benchmark's clock readings, as the kernel counts the calls, against
# the board's row.
clock_readings_ok() {
    local passes number want got
    passes=$(sed -n 's/^BogoCPUBench value \([0-9]*\)$/\1/p' "$tmp/board/counted.stdout")
    [ -n "$passes" ] || return 0
    for number in 403 263 78; do
        want=${cell[$number]/readings/$((passes + 1))}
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
if boot board --page-after "$tmp/page-after"; then
    subject="$kind board"
    grep -q "Linux version ${cell[banner]//./\\.}[^0-9]" "$tmp/board/console.log" ||
        fail "its console does not say 'Linux version ${cell[banner]}': $(grep -m 1 'Linux version' "$tmp/board/console.log")"
    check "$tmp/board" as-root 0 "" "$report"
    check "$tmp/board" as-user 1 "open: Permission denied" ""
    check "$tmp/board" stdout-closed 1 "write: Bad file descriptor" ""
    check "$tmp/board" counted 0 "" "$report"
    subject="$kind board"
    cmp -s "$tmp/page" "$tmp/page-after" || fail "the register page changed"
    clock_readings_ok
else
    # A board that does not finish its runs would not finish the others.
    finish "real-kernel checks"
fi

if also protected; then
    # The page is the kernel's own RAM, which its /dev/mem refuses to map.
    echo "protected /pllpeek" >"$tmp/protected.runs"
    boot protected --append "" &&
        check "$tmp/protected" protected 1 "mmap: Operation not permitted" ""
fi
if also nothing-there; then
    # Nothing answers at the page's address: the first register read is a
    # bus error, before any output; 135 is 128 + SIGBUS.
    echo "nothing-there /pllpeek" >"$tmp/empty.runs"
    boot empty --memory 1G &&
        check "$tmp/empty" nothing-there 135 "" "" "external abort on non-linefetch"
fi

say() {
    case $1 in
    pid) echo "the process id" ;;
    descriptor) echo "a descriptor" ;;
    immediate) echo "the svc immediate" ;;
    *) echo "$1" ;;
    esac
}

# What each call answers, made the old ABI's way, on Linux 6 and on 2.6:
# every call the release file can make (SAME_LAYOUT in arm_isa.py, which
# this table must cover), the ARM-private calls, and the calls with 32-bit
# times that every kernel before 5.1 served. 2.6.14 and 2.6.16 have no
# get_tls, and meant a private call they do not know to answer ENOSYS, but
# their test compared the whole number, 0x9f0006 or 0xf0006, with 0x7ff:
# SIGILL.
calls_table='
call                   number   6+       2.6
exit                   1        served   served
open                   5        served   served
close                  6        served   served
getpid                 20       served   served
ioctl                  54       served   served
gettimeofday           78       served   served
_llseek                140      served   served
writev                 146      served   served
sched_yield            158      served   served
sched_rr_get_interval  161      served   served
nanosleep              162      served   served
poll                   168      served   served
mmap2                  192      served   served
fcntl64                221      served   served
futex                  240      served   served
exit_group             248      served   served
set_tid_address        256      served   served
clock_gettime          263      served   served
clock_getres           264      served   served
clock_gettime64        403      served   ENOSYS
breakpoint             0xf0001  SIGTRAP  SIGTRAP
cacheflush             0xf0002  served   served
usr26                  0xf0003  SIGILL   SIGILL
usr32                  0xf0004  SIGILL   SIGILL
set_tls                0xf0005  served   served
get_tls                0xf0006  served   SIGILL
'
# Each call as the probe says it, with what the column that the board's row
# names says of it.
# shellcheck disable=SC2016 # awk's fields
calls_want=$(grep . <<<"$calls_table" | awk -v c="${cell[calls]}" '
    NR == 1 { for (i = 3; i <= NF; i++) if ($i == c) column = i; next }
    column { print $1 " (" $2 "): " $column }')
[ -n "$calls_want" ] || { echo "FAIL $kind: its row names the calls' column '${cell[calls]}', which the table lacks"; exit 1; }
same_layout=$(PYTHONPATH=$here python3 -B -c 'import arm_isa
for n in arm_isa.SAME_LAYOUT: print(hex(n) if n >= 0xf0000 else n)' | sort)
uncovered=$(comm -23 <(echo "$same_layout") <(grep . <<<"$calls_table" | awk 'NR > 1 { print $2 }' | sort))
subject="$kind entry probe"
[ -z "$uncovered" ] || fail "the probe does not make calls the file may make: $(tr '\n' ' ' <<<"$uncovered")"

# The probe, then one call that names getppid (64) in the svc immediate and
# getpgrp (65) in r7, traced: it must be counted as the call that the kernel
# ran, the one from where its row says it reads a call's number.
printf '%s\n' "entry /pllpeek" "split --count-calls /pllpeek --split-call" >"$tmp/entry.runs"
if program=$probe boot entry; then
    subject="$kind entry probe"
    want="kuser helpers: version ${cell[kuser]}
a call's number, given in both places: from $(say "${cell[number]}")
openat (322), after 2.6.14's last call: $(say "${cell[after]}")
syscall (113) given 0x900000|getpid: $(say "${cell[indirect]}")
syscall (113) given a bare getpid: $(say "${cell[bare]}")
svc 0, getpid in r7 (the EABI way): ${cell[svc0]}
$calls_want
open, cancellation-point path: a descriptor
syscall(), run-time path: the process id"
    [ "$(cat "$tmp/entry/entry.status" 2>/dev/null)" = 0 ] ||
        fail "status $(cat "$tmp/entry/entry.status" 2>/dev/null), stderr: $(cat "$tmp/entry/entry.stderr" 2>/dev/null)"
    diff <(echo "$want") "$tmp/entry/entry.stdout" >"$tmp/entry.diff" || fail "sees another kernel: $(cat "$tmp/entry.diff")"

    subject="$kind traced split call"
    ran=64 not=65
    [ "${cell[number]}" = immediate ] || ran=65 not=64
    counted() { awk -v n="$1" '$1 == n { c = $2 } END { print c + 0 }' "$tmp/entry/split.calls" 2>/dev/null; }
    [ "$(cat "$tmp/entry/split.status" 2>/dev/null)" = 0 ] || fail "status $(cat "$tmp/entry/split.status" 2>/dev/null)"
    if [ "$(counted "$ran")" != 1 ] || [ "$(counted "$not")" != 0 ]; then
        fail "the kernel ran call $ran, but the init counted $ran $(counted "$ran") times and $not $(counted "$not") times"
    fi
fi

finish "real-kernel checks" "all $kind real-kernel checks passed"
