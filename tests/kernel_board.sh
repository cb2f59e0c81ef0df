#!/usr/bin/env bash
# Runs an ARM pllpeek on a real Linux kernel (tools/kernel-board.sh) in three
# boots: a board whose register page pllpeek reads, one whose kernel guards
# the page as its own RAM, and one with nothing at the page's address.
#   kernel_board.sh PLLPEEK
set -uo pipefail

pllpeek=$1
here=$(cd "$(dirname "$0")" && pwd)
tools=$here/../tools
source "$here/checks.sh"
source "$here/report_model.sh"

# boot NAME [kernel-board.sh options]: boots with the runs in $tmp/NAME.runs.
boot() {
    local name=$1
    shift
    local start=$SECONDS
    "$tools/kernel-board.sh" "$@" "$pllpeek" "$tmp/page" "$tmp/$name.runs" "$tmp/$name" ||
        { subject=$name fail "the board did not finish"; return 1; }
    echo "boot '$name': $((SECONDS - start)) s"
}

# check RESULTS RUN STATUS STDERR STDOUT [KERNEL_LOG_PATTERN]
check() {
    local results=$1 want_status=$3 want_stderr=$4 want_stdout=$5 want_kernel=${6:-}
    subject=$2
    local status
    status=$(cat "$results/$subject.status" 2>/dev/null) || { fail "did not run"; return; }
    [ "$status" = "$want_status" ] || fail "exit status $status, want $want_status"
    [ "$(cat "$results/$subject.stderr")" = "$want_stderr" ] ||
        fail "stderr '$(cat "$results/$subject.stderr")', want '$want_stderr'"
    if [ -z "$want_stdout" ]; then
        [ -s "$results/$subject.stdout" ] && fail "stdout should be empty, got: $(cat "$results/$subject.stdout")"
    else
        check_output "$want_stdout" "$results/$subject.stdout"
    fi
    if [ -n "$want_kernel" ] && ! grep -q "$want_kernel" "$results/$subject.kernel"; then
        fail "the kernel did not log '$want_kernel': $(cat "$results/$subject.kernel")"
    fi
}

seed=${PLLPEEK_E2E_SEED:-$(date +%s)}
RANDOM=$seed
random_registers
echo "register page from seed $seed:$(printf " 0x%08x" "${regs[@]}")"
"$tools/register-page.sh" --page-only "$tmp/page" "${regs[@]}"
report=$(model_report "${regs[@]}")

# The board: the kernel's RAM ends at 256 MiB, so it maps the page like a
# device register block. Its memory lives in a file, to be read afterwards.
cat >"$tmp/board.runs" <<'EOF'
run as-root /pllpeek
run as-user --user board /pllpeek
run stdout-closed sh -c 'exec /pllpeek >&-'
EOF
if boot board --ram-file "$tmp/ram"; then
    check "$tmp/board" as-root 0 "" "$report"
    check "$tmp/board" as-user 1 "open: Permission denied" ""
    check "$tmp/board" stdout-closed 1 "write: Bad file descriptor" ""
    subject=board
    # The emulated memory starts at 1 GiB on this board.
    cmp -s "$tmp/page" <(dd if="$tmp/ram" bs=4096 skip=$(((0xD8130000 - 0x40000000) / 4096)) count=1 status=none) ||
        fail "the register page changed"
fi

# The page is the kernel's own RAM, which its /dev/mem refuses to map.
echo "run protected /pllpeek" >"$tmp/protected.runs"
boot protected --append "" &&
    check "$tmp/protected" protected 1 "mmap: Operation not permitted" ""

# Nothing answers at the page's address: the first register read is a bus
# error, before any output. The shell that ran pllpeek says "Bus error" and
# gives status 135 (128 + SIGBUS).
echo "run nothing-there /pllpeek" >"$tmp/empty.runs"
boot empty --memory 1G &&
    check "$tmp/empty" nothing-there 135 "Bus error" "" "external abort on non-linefetch"

finish "real-kernel checks" "all real-kernel checks passed"
