# shellcheck shell=bash
# Sourced, after checks.sh, by the tests that run pllpeek whole: a model of
# its report, random registers to feed it, and the check of a run's output.

# An independent model of the six report lines, from raw register values.
model_report() {
    local pll_a=$1 pll_b=$2 pll_c=$3 cpu=$(($4 & 31)) ahb=$(($5 & 7)) ram=$(($6 & 31))
    mult() { echo $((($1 & 31) * (($1 & 256) ? 2 : 1))); }
    printf 'PLL_A mult 0x%02x (full reg 0x%02x) CPU div 0x%02x AHB div 0x%02x\n' \
        "$(mult "$pll_a")" "$pll_a" "$cpu" "$ahb"
    printf 'PLL B %02x (full reg 0x%02x)\n' "$(mult "$pll_b")" "$pll_b"
    printf 'PLL C %02x (full reg 0x%02x) RAM div 0x%02x\n' "$(mult "$pll_c")" "$pll_c" "$ram"
    if ((cpu == 0)); then
        echo "Estimated CPU speed unknown (CPU div 0)"
        echo "Estimated AHB speed unknown (CPU div 0)"
    else
        local cpu_khz=$(($(mult "$pll_a") * 25000 / cpu))
        echo "Estimated CPU speed ${cpu_khz}khz"
        if ((ahb == 0)); then
            echo "Estimated AHB speed unknown (AHB div 0)"
        else
            echo "Estimated AHB speed $((cpu_khz / ahb))khz"
        fi
    fi
    if ((ram == 0)); then
        echo "Estimated DDR RAM clock unknown (RAM div 0)"
    else
        echo "Estimated DDR RAM clock $(($(mult "$pll_c") * 25000 / ram))khz"
    fi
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
