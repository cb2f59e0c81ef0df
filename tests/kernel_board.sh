#!/usr/bin/env bash
# Runs an ARM pllpeek on a real Linux kernel (tools/kernel-board.sh): on a
# board whose register page pllpeek reads, as root, as an unprivileged user
# and with standard output closed. On Debian's armmp kernel also with the
# system calls cut to Linux 2.6.14's, on a board whose kernel guards the page
# as its own RAM, and on one with nothing at the page's address. Then PROBE
# (kernel_entry_probe) tells how the kernel enters calls, which must be as
# its kind promises.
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
EOF
# Debian's kernel can filter system calls: there, every call that 2.6.14
# lacks answers ENOSYS.
[ "$kind" = armmp ] && echo "calls-of-2.6.14 --calls-of-2.6.14 /pllpeek" >>"$tmp/board.runs"
if boot board --page-after "$tmp/page-after"; then
    check "$tmp/board" as-root 0 "" "$report"
    check "$tmp/board" as-user 1 "open: Permission denied" ""
    check "$tmp/board" stdout-closed 1 "write: Bad file descriptor" ""
    [ "$kind" = armmp ] && check "$tmp/board" calls-of-2.6.14 0 "" "$report"
    subject="$kind board"
    cmp -s "$tmp/page" "$tmp/page-after" || fail "the register page changed"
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

# What the probe must see. kuser: the helpers' version (6.1 has five helpers;
# 2.6.12 to 2.6.15 had two). after-318: openat (322), made by the old ABI's
# rule. indirect: the old ABI's indirect call given 0x900000|getpid, then a
# bare getpid (an EABI kernel without the old ABI's calls has no call 113).
#   kind         kuser  after-318     indirect
entry_table='
armmp        5      descriptor    ENOSYS ENOSYS
arm9-oabi    5      descriptor    pid    pid
arm9-eabi    5      descriptor    pid    pid
arm9-2.6.14  2      ENOSYS        pid    ENOSYS
'
read -r _ kuser after indirect bare < <(grep "^$kind " <<<"$entry_table")
say() { case $1 in pid) echo "the process id" ;; descriptor) echo "a descriptor" ;; *) echo "$1" ;; esac; }
echo "entry /pllpeek" >"$tmp/entry.runs"
if program=$probe boot entry; then
    subject="$kind entry probe"
    want="kuser helpers: version $kuser
openat (322), after 2.6.14's last call: $(say "$after")
syscall (113) given 0x900000|getpid: $(say "$indirect")
syscall (113) given a bare getpid: $(say "$bare")
open, cancellation-point path: a descriptor
syscall(), run-time path: the process id"
    [ "$(cat "$tmp/entry/entry.status" 2>/dev/null)" = 0 ] ||
        fail "status $(cat "$tmp/entry/entry.status" 2>/dev/null), stderr: $(cat "$tmp/entry/entry.stderr" 2>/dev/null)"
    diff <(echo "$want") "$tmp/entry/entry.stdout" >"$tmp/entry.diff" || fail "sees another kernel: $(cat "$tmp/entry.diff")"
fi

finish "real-kernel checks" "all $kind real-kernel checks passed"
