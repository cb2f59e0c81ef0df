#!/usr/bin/env bash
# Prints what the benchmark costs and shows that its work is really done:
# the Google Benchmark of one pass, the pass count beside a minimal loop, and
# the optimised code of a pass.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset host >/dev/null && cmake --build --preset host -j"$(nproc)" >/dev/null

echo "== one pass"
build/host/bench/bench_pass_benchmark
echo "== pass counts"
build/host/bench/bogo_vs_minimal
echo "== a pass as compiled"
objdump -d --no-show-raw-insn --disassemble=_Z10bench_passv build/host/pllpeek | sed -n '/<_Z10bench_passv>:/,$p'
