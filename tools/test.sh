#!/usr/bin/env bash
# usage: tools/test.sh
#
# Builds every preset of CMakePresets.json and runs all their tests: the
# tests of the file first, then those of the tooling around it. It stops at
# the first failure, whose own output, time limit and preset it shows. The
# first run also fetches or builds every emulated board's kernel, and says so
# while it does (doc/measured.md has the times): those built from Debian's
# Linux source, which take minutes, in the background while the tests that
# boot none of those boards run. A Linux release's source comes as
# tools/libexec/fetch-linux.sh --help says. Where the installed qemu-user
# cannot load plugins (Debian 13's), it builds one that can
# (tools/libexec/build-qemu-user.sh), once.
#
#   PLLPEEK_TIME_SCALE=N   give a slow or busy machine N times every time limit
#   PLLPEEK_E2E_SEED=N     replay the random register pages of an earlier run
set -uo pipefail
source "$(dirname "$0")/lib/command.sh"
cd "$(dirname "$0")/.." || exit 1
source tools/lib/suite.sh
source tools/lib/boards.sh

takes_no_arguments "$@"

# The boards whose kernel is built from Debian's Linux source, and the tests
# that boot them: each one's kernel_board and emulated_board.
slow=() quick=()
for kind in $(board_kinds); do
    load_board "$kind" || exit 1
    if [ "$board_kernel_from" = debian-source ]; then slow+=("$kind"); else quick+=("$kind"); fi
done
boot_slow='^$'
[ ${#slow[@]} -eq 0 ] || boot_slow="^(kernel|emulated)_board_($(IFS='|' && echo "${slow[*]//./\\.}"))\$"

tools/libexec/build-musl.sh && tools/libexec/fetch-qemu-plugin-header.sh >/dev/null &&
    tools/libexec/build-qemu-user.sh &&
    tools/libexec/get-kernel.sh "${quick[@]}" || exit 1
slow_kernels='' slow_log=$(mktemp)
trap '[ -z "$slow_kernels" ] || kill -- "-$slow_kernels" 2>/dev/null; rm -f "$slow_log"' EXIT
if [ ${#slow[@]} -ne 0 ]; then
    setsid tools/libexec/get-kernel.sh "${slow[@]}" 2> >(tee "$slow_log" >&2) &
    slow_kernels=$!
fi

mapfile -t presets < <(presets)
for preset in "${presets[@]}"; do
    cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j"$(nproc)" || exit 1
done
# failed_tests PRESET: the tests that failed in PRESET's last run, each with
# its time limit, which a test that hung reached.
failed_tests() {
    local failed=build/$1/Testing/Temporary/LastTestsFailed.log
    [ -f "$failed" ] || return 0
    # shellcheck disable=SC2016 # awk's fields
    awk 'NR == FNR { limit[$1] = $2; next }
        { name = substr($0, index($0, ":") + 1); print "==   " name ", time limit " limit[name] " s" }' \
        <(time_limits "$1") "$failed"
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
for preset in "${presets[@]}"; do run_tests "$preset" "file's" --label-exclude tooling -E "$boot_slow"; done
if [ -n "$slow_kernels" ]; then
    echo "== waiting for the kernels built in the background: ${slow[*]}"
    if ! wait "$slow_kernels"; then
        slow_kernels=''
        echo "== the kernels built in the background failed; get-kernel.sh said:"
        cat "$slow_log" >&2
        exit 1
    fi
    slow_kernels=''
fi
for preset in "${presets[@]}"; do
    [[ $(ctest --preset "$preset" -N --label-exclude tooling -R "$boot_slow") == *"Total Tests: "[1-9]* ]] &&
        run_tests "$preset" "file's" --label-exclude tooling -R "$boot_slow"
done
for preset in "${presets[@]}"; do run_tests "$preset" "tooling's" --label-regex tooling; done
echo "== all tests passed"
