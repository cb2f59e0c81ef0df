#!/usr/bin/env bash
# Builds every preset and runs all tests: unit tests natively and under the
# sanitizers, end-to-end runs of the native and the ARMv4T executables (the
# latter on every core generation and on a real kernel), the integrator
# build, and the checks of the ARMv4T product. Stops at the first failure.
set -uo pipefail
cd "$(dirname "$0")/.."

presets=(host sanitize armv4t)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" || exit 1
done
for preset in "${presets[@]}"; do
    echo "== tests: $preset"
    ctest --preset "$preset" --stop-on-failure -j"$(nproc)" || { echo "== tests failed in preset $preset"; exit 1; }
done
echo "== all tests passed"
