#!/usr/bin/env bash
# Prints what the benchmark costs and shows that its work is really done:
# the Google Benchmark of one pass, the pass count beside a minimal loop
# natively and on the emulated ARMv4T core, and the optimised code of a pass.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in host armv4t; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" >/dev/null
done

echo "== one pass, native"
build/host/bench/bench_pass_benchmark
echo "== pass counts, native"
build/host/bench/bogo_vs_minimal
echo "== pass counts, emulated ARMv4T (qemu-arm -cpu ti925t)"
qemu-arm -cpu ti925t -r 2.6.16 build/armv4t/bench/bogo_vs_minimal
echo "== a pass as compiled, native"
objdump -d --no-show-raw-insn --disassemble=_Z10bench_passv build/host/pllpeek | sed -n '/<_Z10bench_passv>:/,$p'
echo "== a pass as compiled, ARMv4T"
arm-linux-gnueabi-objdump -d --no-show-raw-insn --disassemble=_Z10bench_passv build/armv4t/pllpeek |
    sed -n '/<_Z10bench_passv>:/,$p'
