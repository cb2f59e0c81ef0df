#!/usr/bin/env bash
# Builds every preset and runs all tests: unit tests natively and under the
# sanitizers, and end-to-end runs of the native executable.
set -uo pipefail
cd "$(dirname "$0")/.."

presets=(host sanitize)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" || exit 1
done
failed=0
for preset in "${presets[@]}"; do
    echo "== tests: $preset"
    ctest --preset "$preset" || failed=1
done
exit "$failed"
