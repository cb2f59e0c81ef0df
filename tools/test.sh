#!/usr/bin/env bash
# usage: tools/test.sh
#
# Builds the host, sanitize and armv4t presets and runs all their tests: the
# tests of the file first, then those of the tooling around it. It stops at
# the first failure, whose own output, time limit and preset it shows. The
# first run also fetches or builds every emulated board's kernel, and says so
# while it does (doc/measured.md has the times). A kernel built from a Linux
# release takes its source from kernel.org, or from the file that
# PLLPEEK_LINUX_<VERSION> names, as PLLPEEK_LINUX_2614 for 2.6.14
# (tools/libexec/fetch-linux.sh --help).
#
#   PLLPEEK_TIME_SCALE=N   give a slow or busy machine N times every time limit
#   PLLPEEK_E2E_SEED=N     replay the random register pages of an earlier run

# The tests of the file: unit tests natively and
# under the sanitizers, end-to-end runs of the native and the ARMv4T
# executables, the latter on every core generation and on real kernels, the
# integrator builds, the checks of the ARMv4T product.
set -uo pipefail
source "$(dirname "$0")/lib/command.sh"
cd "$(dirname "$0")/.." || exit 1

takes_no_arguments "$@"

# What the tests build against and boot: musl (again when its patches
# changed) and every board's kernel.
tools/libexec/build-musl.sh && tools/libexec/get-kernel.sh --all || exit 1

presets=(host sanitize armv4t)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" || exit 1
done
# failed_tests PRESET: the tests that failed in PRESET's last run, each with
# its time limit, which a test that hung reached.
failed_tests() {
    local failed=build/$1/Testing/Temporary/LastTestsFailed.log
    [ -f "$failed" ] || return 0
    ctest --test-dir "build/$1" --show-only=json-v1 | python3 -c '
import json, sys
limits = {}
for test in json.load(sys.stdin)["tests"]:
    for p in test.get("properties", []):
        if p["name"] == "TIMEOUT":
            limits[test["name"]] = p["value"]
for line in open(sys.argv[1]):
    name = line.strip().split(":", 1)[1]
    print(f"==   {name}, time limit {limits.get(name, 1500)} s")' "$failed"
}

# run_tests PRESET WHOSE CTEST_OPTIONS...: runs the tests of PRESET that
# CTEST_OPTIONS pick, WHOSE they are; on a failure, says so and ends.
run_tests() {
    local preset=$1 whose=$2
    shift 2
    echo "== the $whose tests: $preset"
    rm -f "build/$preset/Testing/Temporary/LastTestsFailed.log"
    if ! ctest --preset "$preset" --stop-on-failure --no-tests=ignore -j"$(nproc)" "$@"; then
        echo "== the $whose tests failed in preset $preset; its output is above:"
        failed_tests "$preset"
        [ "$whose" = "file's" ] || echo "== every test of the file passed"
        exit 1
    fi
}
for preset in "${presets[@]}"; do run_tests "$preset" "file's" --label-exclude tooling; done
for preset in "${presets[@]}"; do run_tests "$preset" "tooling's" --label-regex tooling; done
echo "== all tests passed"
