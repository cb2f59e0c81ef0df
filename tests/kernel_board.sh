#!/usr/bin/env bash
# Runs an ARM pllpeek on an emulated board's real Linux kernel
# (tools/libexec/boot-board.sh): on a board whose register page pllpeek reads,
# as root, as an unprivileged user, with standard output closed, and traced,
# so that the count of its clock readings shows which call each one is, as
# the board's init counts them (board/common/init/call_counter.cpp). Where
# the board says so, also on a board whose kernel guards the page as its own
# RAM, and on one with nothing at the page's address. Then PROBE
# (kernel_entry_probe) tells how the kernel enters calls and what each call
# of tests/arm_calls.def answers; a call that names one call in the svc
# immediate and another in r7 must be counted as the one the kernel ran, by
# the init's road for the kernel and by the registers; svc 0 made traced must
# come to what the board says and be counted alike both ways; and the init,
# asked where it reads a call's number, untraced and traced, must say what
# the board says. How each kind of kernel answers, and why, is
# doc/kernel-abi.md's. WATCH (page_watch.so) sees every access to the
# register page from power-on to power-off: pllpeek's six loads a run that
# reads it, and nothing else, the kernel's included; where the page is the
# kernel's own RAM, no access by user space.
#   kernel_board.sh KIND PLLPEEK INIT PROBE MODEL WATCH
# MODEL is the report's model (report-model).
#
# What a board must answer is in its folder, board/KIND/expected.conf, one
# NAME=VALUE a line (include= as in board.conf); the console must name the
# board's Linux, as its board.conf names it.
#   cpu_id, cpu_architecture  its core, as the console names it: the id in
#                       hex and the architecture, ARMv5TEJ
#   mode_26_calls       what usr26 and usr32 answer on its core: SIGILL, or
#                       served on a core with 26-bit modes
#   armv5te_instruction what an instruction of ARMv5TE that ARMv4T lacks
#                       comes to on its core: runs, or SIGILL
#   clock_gettime64     how many times the traced run makes each clock call;
#   clock_gettime       "readings" is one per pass and one at the start
#   gettimeofday
#   kuser_helpers       the kuser helpers' version
#   number_read_from    where the kernel reads a call's number, given
#                       sched_yield in the svc immediate and getpid in r7:
#                       immediate or r7
#   openat              what openat, after 2.6.14's last call, made the old
#                       ABI's way, answers: descriptor or ENOSYS
#   indirect_call       what the old ABI's indirect call answers, given
#   indirect_call_bare  0x900000|getpid, then a bare getpid: pid or ENOSYS
#   svc0                what getpid made the EABI way, svc 0 with its number
#   svc0_traced         in r7, comes to, untraced and traced: served, EINTR,
#                       or the signal that ends the caller
#   libc_open           what a call through each of the C library's paths
#   libc_syscall        for a number known at run time answers
#   calls_answer_as     the column of tests/arm_calls.def that its calls
#                       answer as: LINUX_6 or LINUX_2_6; "core" there is
#                       mode_26_calls
#   also_runs           the further runs it makes, if any: protected (the
#                       page is the kernel's own RAM), nothing-there (nothing
#                       answers at the page's address)
# shellcheck disable=SC2154 # expect_NAME, which read_settings sets
set -uo pipefail

kind=$1 pllpeek=$2 init=$3 probe=$4 report_model=$5 watch=$6
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
source "$here/checks.sh"
source "$here/report_checks.sh"
source "$here/page_watch.sh"
source "$here/../tools/lib/boards.sh"

# What the entry probe answers, in its own words, which are these settings':
# these first, then each call of arm_calls.def, then these.
probe_first=(kuser_helpers number_read_from openat indirect_call indirect_call_bare svc0)
probe_last=(libc_open libc_syscall)
answers=(cpu_id cpu_architecture mode_26_calls armv5te_instruction clock_gettime64 clock_gettime gettimeofday svc0_traced
         calls_answer_as also_runs "${probe_first[@]}" "${probe_last[@]}")
load_board "$kind" || exit 1
if [ ! -f "$board_dir/expected.conf" ]; then
    echo "FAIL $kind: no board/$kind/expected.conf, which says what its kernel must answer"
    exit 1
fi
read_settings "$board_dir/expected.conf" expect "${answers[@]}" || exit 1
for answer in "${answers[@]}"; do
    value=expect_$answer
    [ -n "${!value}" ] || [ "$answer" = also_runs ] ||
        { echo "FAIL $kind: board/$kind/expected.conf says nothing of $answer"; exit 1; }
done
# also RUN: the board makes the further run RUN.
also() { [[ " $expect_also_runs " == *" $1 "* ]]; }
# The calls of arm_calls.def: "NAME NUMBER" and the column the board answers as.
calls_table=$(python3 -B "$here/arm_calls.py" NAME NUMBER "$expect_calls_answer_as") ||
    { echo "FAIL $kind: its calls_answer_as, '$expect_calls_answer_as', is no column of arm_calls.def"; exit 1; }
number_of() { awk -F '\t' -v name="$1" '$1 == name { print $2 }' <<<"$calls_table"; }
# named NAME: the number of arm_calls.def's ARM_NUMBER NAME.
numbers=$(python3 -B "$here/arm_calls.py" --numbers)
named() { sed -n "s/^$1 //p" <<<"$numbers"; }

# boot NAME [boot-board.sh options]: boots with the runs in $tmp/NAME.runs,
# pllpeek as /pllpeek and the probe as /kernel_entry_probe, and the watch's
# record in $tmp/NAME.watch.
boot() {
    local name=$1
    shift
    local start=$SECONDS
    "$tools/libexec/boot-board.sh" --kernel "$kind" --init "$init" --add "$probe" --watch "$tmp/$name.watch" \
        --watch-with "$watch" "$@" "$pllpeek" "$tmp/page" "$tmp/$name.runs" "$tmp/$name" ||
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

# The benchmark's clock readings, as the init counts the calls, against what
# the board expects.
clock_readings_ok() {
    local passes call number want got
    passes=$(sed -n 's/^BogoCPUBench value \([0-9]*\)$/\1/p' "$tmp/board/counted.stdout")
    [ -n "$passes" ] || return 0
    for call in clock_gettime64 clock_gettime gettimeofday; do
        want=expect_$call
        want=${!want/readings/$((passes + 1))}
        number=$(number_of "$call")
        got=$(awk -v n="$number" '$1 == n { print $2 }' "$tmp/board/counted.calls")
        [ "${got:-0}" = "$want" ] || fail "$call ($number) made ${got:-0} times for $passes passes, want $want"
    done
}

seed=${PLLPEEK_E2E_SEED:-$(date +%s)}
RANDOM=$seed
random_registers
echo "register page from seed $seed:$(printf " 0x%08x" "${regs[@]}")"
"$tools/register-page.sh" --page-only "$tmp/page" "${regs[@]}"
report=$(model_report "${regs[@]}")

# The board: the kernel's RAM ends at 256 MiB, so it maps the page like a
# device register block. pllpeek's runs; then the probe's: the probe, then
# the split call, which names getppid in the svc immediate and getpgrp in
# r7, traced, counted by the init's road for this kernel and by the
# registers; svc 0, traced, counted both ways; and the init's own question.
cat >"$tmp/board.runs" <<'EOF'
as-root /pllpeek
as-user --user /pllpeek
stdout-closed --close-stdout /pllpeek
counted --count-calls /pllpeek
entry /kernel_entry_probe
split --count-calls /kernel_entry_probe --split-call
split-by-registers --count-calls-by-registers /kernel_entry_probe --split-call
svc0-traced --count-calls /kernel_entry_probe --svc0
svc0-by-registers --count-calls-by-registers /kernel_entry_probe --svc0
numbers /init --call-numbers
numbers-traced --count-calls /init --call-numbers
armv5te /kernel_entry_probe --armv5te
EOF
if boot board --page-after "$tmp/page-after"; then
    subject="$kind board"
    grep -q "Linux version ${board_linux_version//./\\.}[^0-9]" "$tmp/board/console.log" ||
        fail "its console does not say 'Linux version $board_linux_version':" \
            "$(grep -m 1 'Linux version' "$tmp/board/console.log")"
    grep -q "CPU: [^[]*\[$expect_cpu_id\] revision [0-9]* ($expect_cpu_architecture)" "$tmp/board/console.log" ||
        fail "its console does not name its core, [$expect_cpu_id] ($expect_cpu_architecture):" \
            "$(grep -m 1 'CPU: ' "$tmp/board/console.log")"
    check "$tmp/board" as-root 0 "" "$report"
    check "$tmp/board" as-user 1 "open: Permission denied" ""
    check "$tmp/board" stdout-closed 1 "write: Bad file descriptor" ""
    check "$tmp/board" counted 0 "" "$report"
    subject="$kind board"
    cmp -s "$tmp/page" "$tmp/page-after" || fail "the register page changed"
    clock_readings_ok
    # Three runs read the page: as root, with standard output closed, traced.
    subject="$kind board, the watch of the register page"
    # shellcheck disable=SC2046 # the six words
    watched_ok "$tmp/board.watch" 3 "$pllpeek" $(page_words "$tmp/page" 0)
else
    # A board that does not finish its runs would not finish the others.
    finish "real-kernel checks"
fi

if also protected; then
    # The page is the kernel's own RAM, which its /dev/mem refuses to map.
    echo "protected /pllpeek" >"$tmp/protected.runs"
    if boot protected --append ""; then
        check "$tmp/protected" protected 1 "mmap: Operation not permitted" ""
        subject="$kind protected, the watch of the register page"
        no_user_access "$tmp/protected.watch"
    fi
fi
if also nothing-there; then
    # Nothing answers at the page's address: the first register read is a
    # bus error, before any output; 135 is 128 + SIGBUS.
    echo "nothing-there /pllpeek" >"$tmp/empty.runs"
    if boot empty --memory 1G; then
        check "$tmp/empty" nothing-there 135 "" "" "external abort on non-linefetch"
        subject="$kind nothing-there, the watch of the register page"
        watched_ok "$tmp/empty.watch" 0 "$pllpeek"
    fi
fi

# expected NAME...: NAME=VALUE, as the board expects each, a line.
expected() {
    local name value
    for name; do
        value=expect_$name
        echo "$name=${!value}"
    done
}

# The probe's runs, on the board: its answers, and each call of
# arm_calls.def with what the board's column says of it.
subject="$kind entry probe"
want=$(expected "${probe_first[@]}"
    awk -F '\t' -v core="$expect_mode_26_calls" '{ print $1 "=" ($3 == "core" ? core : $3) }' <<<"$calls_table"
    expected "${probe_last[@]}")
[ "$(cat "$tmp/board/entry.status" 2>/dev/null)" = 0 ] ||
    fail "status $(cat "$tmp/board/entry.status" 2>/dev/null), stderr: $(cat "$tmp/board/entry.stderr" 2>/dev/null)"
diff <(echo "$want") "$tmp/board/entry.stdout" >"$tmp/entry.diff" || fail "sees another kernel: $(cat "$tmp/entry.diff")"

# The split call names getppid in the svc immediate and getpgrp in r7.
ran=$(named getppid) not=$(named getpgrp)
[ "$expect_number_read_from" = immediate ] || { ran=$(named getpgrp) && not=$(named getppid); }
for run in split split-by-registers; do
    subject="$kind traced split call, $run"
    counted() { awk -v n="$1" '$1 == n { c = $2 } END { print c + 0 }' "$tmp/board/$run.calls" 2>/dev/null; }
    [ "$(cat "$tmp/board/$run.status" 2>/dev/null)" = 0 ] || fail "status $(cat "$tmp/board/$run.status" 2>/dev/null)"
    if [ "$(counted "$ran")" != 1 ] || [ "$(counted "$not")" != 0 ]; then
        fail "the kernel ran call $ran, but the init counted $ran $(counted "$ran") times and $not $(counted "$not") times"
    fi
done

# svc 0 traced, counted by the registers, must end as it does and count the
# calls that the kernel ran, as the kernel reports them where it does.
subject="$kind svc 0, traced, counted by the registers"
for stream in status stdout calls; do
    cmp -s "$tmp/board/svc0-traced.$stream" "$tmp/board/svc0-by-registers.$stream" ||
        fail "its $stream: $(tr '\n' ' ' <"$tmp/board/svc0-by-registers.$stream" 2>/dev/null), want" \
            "$(tr '\n' ' ' <"$tmp/board/svc0-traced.$stream" 2>/dev/null)"
done

# Where the init reads a call's number, as it asks the kernel at its start,
# untraced and with its question's child traced too: r7, the immediate, or
# the immediate else r7 where svc 0 is an EABI call.
want=r7
if [ "$expect_number_read_from" = immediate ]; then
    want=immediate
    [ "$expect_svc0" != served ] || want=immediate-else-r7
fi
for run in numbers numbers-traced; do
    subject="$kind the init's reading of a call's number, $run"
    [ "$(cat "$tmp/board/$run.status" 2>/dev/null)" = 0 ] || fail "status $(cat "$tmp/board/$run.status" 2>/dev/null)"
    [ "$(cat "$tmp/board/$run.stdout" 2>/dev/null)" = "$want" ] ||
        fail "the init reads it from '$(cat "$tmp/board/$run.stdout" 2>/dev/null)', want $want"
done

# run_came_to RUN NAME ANSWER: the probe's run RUN came to ANSWER: said
# NAME=ANSWER with status 0, or, where ANSWER is a signal, ended with it,
# saying nothing.
run_came_to() {
    local status said want_status=0 want=$2=$3
    status=$(cat "$tmp/board/$1.status" 2>/dev/null) said=$(cat "$tmp/board/$1.stdout" 2>/dev/null)
    [[ $3 != SIG* ]] || want_status=$((128 + $(kill -l "$3"))) want=''
    if [ "$status" != "$want_status" ] || [ "$said" != "$want" ]; then
        fail "status ${status:-none}, says '$said', want status $want_status and '$want'"
    fi
}

# A file built for a later core than the board's dies at its first
# instruction of that core, as on the real core, and runs on a later one.
subject="$kind an ARMv5TE instruction"
run_came_to armv5te armv5te_instruction "$expect_armv5te_instruction"
subject="$kind svc 0, traced"
run_came_to svc0-traced svc0_traced "$expect_svc0_traced"

finish "real-kernel checks" "all $kind real-kernel checks passed"
