#!/usr/bin/env bash
# Tries tools/emulated-board.sh as a newcomer would: its help, every kind of
# bad argument, and runs on the user-mode board and on each board of board/,
# with registers from a printed seed and with the README's board, whose
# output must be exactly pllpeek's seven lines, and whose page, watched,
# pllpeek's six loads alone, with the registers' values; and a board's
# folder copied under a new name.
#   emulated_board.sh PLLPEEK MODEL [KIND]
# MODEL is the report's model (report-model). With KIND, the runs on the
# board KIND alone; without, the rest.
set -uo pipefail

pllpeek=$1 report_model=$2 only=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
board=$here/../tools/emulated-board.sh
source "$here/checks.sh"
source "$here/report_checks.sh"
source "$here/page_watch.sh"
source "$here/../tools/lib/boards.sh"
mapfile -t kinds < <(board_kinds)

# try NAME ARGS...: runs the script, leaving $status, $tmp/out and $tmp/err.
# The first run that does not finish ends the checks.
limit=$((120 * ${PLLPEEK_TIME_SCALE:-1}))
try() {
    subject=$1
    shift
    timeout "$limit" "$board" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ "$status" -eq 124 ]; then
        fail "did not finish within $limit s"
        finish "emulated board checks"
    fi
}

if [ -n "$only" ]; then
    load_board "$only" || exit 1
else
    try "--help" --help
    [ "$status" -eq 0 ] || fail "status $status"
    head -n 1 "$tmp/out" | grep -q '^usage: tools/emulated-board.sh ' || fail "no usage line: $(head -n 1 "$tmp/out")"
    grep -q '0x10e 0x10a 0x110 2 2 4' "$tmp/out" || fail "the defaults are not named"
    grep -q 'hex with 0x (0x10e) or in' "$tmp/out" || fail "the number forms are not named"
    for kind in "${kinds[@]}"; do
        grep -q "^ *$kind " "$tmp/out" || fail "the kernel $kind is not named"
    done
    [ -s "$tmp/err" ] && fail "writes to stderr"
    try "-h" -h
    cmp -s "$tmp/out" <("$board" --help) || fail "differs from --help"

    : >"$tmp/not-arm"
    mkdir "$tmp/directory"
    #   name                       message pattern                                       arguments
    while IFS='|' read -r name pattern args; do
        read -ra args <<<"$args"
        try "$name" "${args[@]}"
        [ "$status" -eq 2 ] || fail "status $status, want 2"
        [ -s "$tmp/out" ] && fail "writes to stdout: $(cat "$tmp/out")"
        if [ "$(wc -l <"$tmp/err")" -ne 1 ] || ! grep -Eq "^emulated-board.sh: $pattern" "$tmp/err"; then
            fail "want one line 'emulated-board.sh: $pattern', got: $(cat "$tmp/err")"
        fi
    done <<EOF
--pllpeek without a file  |--pllpeek needs a value|--pllpeek
--pllpeek, an empty one   |--pllpeek needs a file|--pllpeek=
missing executable        |no such file: $tmp/missing$|--pllpeek $tmp/missing
a directory               |$tmp/directory is a directory|--pllpeek $tmp/directory
not an ARM executable     |$tmp/not-arm is not a 32-bit ARM executable|--pllpeek $tmp/not-arm
the host's executable     |/bin/sh is not a 32-bit ARM executable|--pllpeek /bin/sh
unknown option            |unknown option --bogus|--bogus
unknown kernel            |no kernel 'arm7': $(IFS=,; sed 's/,/, /g; s/\(.*\), /\1 or /' <<<"${kinds[*]}")|--kernel=arm7
unknown kernel, a word    |no kernel 'arm7': |--kernel arm7 0x10e 0x10a 0x110 2 2 4
three registers           |give all six registers or none, not 3|1 2 3
not a number              |PLL_B: not a 32-bit register value: '0x1g'|1 0x1g 3 4 5 6
wider than 32 bits        |RAM_DIV: not a 32-bit register value: '0x100000000'|1 2 3 4 5 0x100000000
larger than 32 bits       |PLL_A: not a 32-bit register value: '4294967296'|4294967296 2 3 4 5 6
below 32 bits             |AHB_DIV: not a 32-bit register value: '-2147483649'|1 2 3 4 -2147483649 6
EOF
fi

seed=${PLLPEEK_E2E_SEED:-$(date +%s)}
RANDOM=$seed
echo "registers from seed $seed"
# ran_as REGISTERS...: the last run, watched, wrote the report of the six
# REGISTERS and a benchmark line, and nothing else, and its page was read as
# pllpeek reads it. The watch's record follows pllpeek's own standard error,
# which must be empty.
ran_as() {
    local first
    [ "$status" -eq 0 ] || fail "status $status"
    check_output "$(model_report "$@")" "$tmp/out"
    first=$(grep -n -m 1 -E '^(load|store|watched) ' "$tmp/err" | cut -d : -f 1)
    [ -n "$first" ] || first=$(($(wc -l <"$tmp/err") + 1))
    [ "$first" -eq 1 ] || fail "writes to stderr: $(head -n $((first - 1)) "$tmp/err" | tr '\n' ' ')"
    tail -n +"$first" "$tmp/err" >"$tmp/record"
    watched_ok "$tmp/record" 1 "$pllpeek" "$@"
}
# The board twice, or the user-mode board's: with random registers, named as
# --kernel=KIND, and with none, the plausible board that the README shows,
# named as --kernel KIND. The default board is asked for first as --kernel
# alone, before the registers.
default=$(default_board)
kind=$only
options=(${kind:+"--kernel=$kind"})
[ "$kind" != "$default" ] || options=(--kernel)
random_registers
printf -v registers ' 0x%08x' "${regs[@]}"
try "board ${options[*]:-user-mode},$registers" --watch --pllpeek "$pllpeek" ${options[@]+"${options[@]}"} "${regs[@]}"
ran_as "${regs[@]}"
options=(${kind:+--kernel "$kind"})
try "board ${options[*]:-user-mode}, no registers" --watch --pllpeek "$pllpeek" ${options[@]+"${options[@]}"}
ran_as 0x10e 0x10a 0x110 2 2 4

if [ -z "$only" ]; then
    # Every form of a register value that the help names, on the user-mode
    # board: leading zeros in hex and in decimal, devmem's form, a negative
    # decimal, the first of them read as a value, not as an option.
    try "registers in every form" --watch --pllpeek "$pllpeek" -1 0x000000010e 04 010 0 0x0000010E
    ran_as 0xFFFFFFFF 0x10e 4 10 0 0x10e

    # A board is its folder: in a copy of the sources (sharing this tree's
    # builds), a board built from a release, copied under a new name with nothing
    # else changed, is in the help and boots by that name.
    top=$(cd "$here/.." && pwd)
    copy=$tmp/copy
    copy_sources "$top" "$copy"
    ln -s "$top/build" "$copy/build"
    for kind in "${kinds[@]}"; do
        load_board "$kind" && [ "$board_kernel_from" = release ] && break
    done
    original=$copy/board/$kind
    cp -R "$original" "$copy/board/copied-board"
    board=$copy/tools/emulated-board.sh
    try "a copied board's help" --help
    grep -q "^ *copied-board  *${board_about:0:20}" "$tmp/out" ||
        fail "does not name it with its line: $(grep -A1 copied-board "$tmp/out")"
    try "a copied board, no registers" --watch --pllpeek "$pllpeek" --kernel=copied-board
    ran_as 0x10e 0x10a 0x110 2 2 4
fi

if [ -n "$only" ]; then
    finish "emulated board checks" "emulated-board.sh on the board $only as it should be"
fi
finish "emulated board checks" "emulated-board.sh: help, every bad argument, the user-mode board and a copied one as they should be"
