# shellcheck shell=bash
# Sourced, after checks.sh, by the tests that run pllpeek whole: the model's
# report, random registers to feed it, and the check of a run's output. The
# sourcing script sets report_model to the model's program (report-model).

# model_report REGISTERS...: the model's six report lines for the six raw
# register values.
model_report() {
    "${report_model:?}" "$@"
}

# Sets regs to six random register values: random words, a quarter of the
# divider fields forced to zero. Drawn in the caller's shell, whose RANDOM
# the caller seeds, since a subshell would reseed it.
random_registers() {
    local mask word
    regs=()
    for mask in 0 0 0 31 7 31; do
        word=$(((RANDOM << 17 ^ RANDOM << 2 ^ RANDOM) & 0xFFFFFFFF))
        ((mask && RANDOM % 4 == 0)) && word=$((word & ~mask & 0xFFFFFFFF))
        regs+=("$word")
    done
}

# check_output REPORT FILE: FILE must hold REPORT's six lines, then the
# benchmark line with a count of at least one, and nothing else.
check_output() {
    local report=$1 file=$2
    if [ "$(head -n 6 "$file")" != "$report" ]; then
        fail "report differs"
        diff <(echo "$report") <(head -n 6 "$file")
    fi
    local bench_line
    bench_line=$(tail -n +7 "$file")
    [[ $bench_line =~ ^BogoCPUBench\ value\ [1-9][0-9]*$ ]] || fail "bad benchmark line: '$bench_line'"
}
