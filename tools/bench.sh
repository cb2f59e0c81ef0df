#!/usr/bin/env bash
# usage: tools/bench.sh
#
# Builds the host and armv4t presets and prints what the benchmark costs:
# the Google Benchmark of one pass; pllpeek's pass count beside a minimal
# loop's, natively and on the emulated ARMv4T core; the pass count on every
# emulated board (their kernels fetched or built first); what one pass and
# one clock reading each cost, natively, on the emulated core and on every
# board; and the counted loop as compiled.
# Pin it to one core for comparisons: taskset -c 0.
set -euo pipefail
source "$(dirname "$0")/lib/command.sh"

takes_no_arguments "$@"
cd "$(dirname "$0")/.."
source tools/lib/boards.sh

for preset in host armv4t; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
done

echo "== one pass, native"
build/host/bench/bench_pass_benchmark
echo "== pass counts, native"
build/host/bench/bogo_vs_minimal
echo "== pass counts, emulated ARMv4T (tools/libexec/user-mode.sh)"
tools/libexec/user-mode.sh build/armv4t/bench/bogo_vs_minimal
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
tools/register-page.sh --page-only "$board/page" 0x10e 0x10a 0x110 2 2 4
# passes RESULTS PREFIX: the pass counts of the runs PREFIX1..8, sorted;
# median RESULTS PREFIX: their median.
passes() { for f in "$1/$2"*.stdout; do tail -n 1 "$f" | cut -d' ' -f3; done | sort -n; }
median() { passes "$1" "$2" | sed -n 4,5p | awk '{ s += $1 } END { print s / 2 }'; }
echo "== pass counts on every board, settled, 8 runs each"
{ echo "run1 --settled /pllpeek" && for i in 2 3 4 5 6 7 8; do echo "run$i /pllpeek"; done; } >"$board/each.runs"
for kernel in $(board_kinds); do
    tools/libexec/get-kernel.sh "$kernel" >/dev/null
    tools/libexec/boot-board.sh --kernel "$kernel" build/armv4t/pllpeek "$board/page" "$board/each.runs" "$board/$kernel"
    counts=$(passes "$board/$kernel" run)
    echo "$kernel: median $(median "$board/$kernel" run), $(head -n 1 <<<"$counts")-$(tail -n 1 <<<"$counts")"
done
# Which of the two a core or a kernel moves: the pass, or the clock reading
# after it. A board's first run starts as soon as its kernel runs the init.
echo "== what one pass and one clock reading cost: native, emulated ARMv4T, every board (4 runs from its start)"
build/host/bench/pass_and_clock_cost
tools/libexec/user-mode.sh build/armv4t/bench/pass_and_clock_cost
for i in 1 2 3 4; do echo "cost$i /pllpeek"; done >"$board/cost.runs"
for kernel in $(board_kinds); do
    tools/libexec/boot-board.sh --kernel "$kernel" build/armv4t/bench/pass_and_clock_cost "$board/page" "$board/cost.runs" \
        "$board/$kernel-cost"
    for i in 1 2 3 4; do echo "$kernel, run $i: $(cat "$board/$kernel-cost/cost$i.stdout")"; done
done
# The counted loop, with the pass inlined into it, as it runs.
echo "== the counted loop as compiled, native"
objdump -d --no-show-raw-insn --disassemble=_Z14run_bogo_benchv build/host/pllpeek | sed -n '/<_Z14run_bogo_benchv>:/,/^$/p'
echo "== the counted loop as compiled, ARMv4T"
arm-linux-gnueabi-objdump -d --no-show-raw-insn --disassemble=_Z14run_bogo_benchv build/armv4t/pllpeek |
    sed -n '/<_Z14run_bogo_benchv>:/,/^$/p'
