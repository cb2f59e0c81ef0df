#!/usr/bin/env bash
# Builds every preset and runs all tests: unit tests natively and under the
# sanitizers, end-to-end runs of the native and the ARMv4T executables (the
# latter on every core generation and on real kernels), the integrator
# builds, the script check, and the checks of the ARMv4T product. Stops at the
# first failure.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

case ${1:-} in
-h | --help)
    cat <<USAGE
usage: tools/test.sh

Builds the host, sanitize and armv4t presets and runs all their tests,
stopping at the first failure. The first run also builds the ARM9 board's
two kernels, which takes 10-15 minutes; later runs take about 3 minutes.

  PLLPEEK_TIME_SCALE=N   give a slow or busy machine N times every time limit
  PLLPEEK_E2E_SEED=N     replay the random register pages of an earlier run
USAGE
    exit 0
    ;;
"") ;;
*) echo "tools/test.sh: takes no arguments (see --help)" >&2; exit 2 ;;
esac

# What the tests build against and boot: musl (again when its patches
# changed), Debian's ARM kernel and the ARM9 board's own kernels.
tools/build-musl.sh && tools/fetch-kernel-board.sh && tools/build-kernel.sh arm9-oabi arm9-eabi || exit 1

presets=(host sanitize armv4t)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" || exit 1
done
for preset in "${presets[@]}"; do
    echo "== tests: $preset"
    ctest --preset "$preset" --stop-on-failure -j"$(nproc)" || { echo "== tests failed in preset $preset"; exit 1; }
done
echo "== all tests passed"
