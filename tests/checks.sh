# shellcheck shell=bash
# Sourced by the test scripts: a scratch directory that goes when the script
# ends, and failures that are counted as they are found and decide the
# script's exit status at the end.

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# fail WHAT: one failed check; $subject, when set, names what was checked.
fail() {
    echo "FAIL ${subject:+$subject: }$*"
    failures=$((failures + 1))
}

# finish WHAT PASSED: ends the script, with status 1 when a check failed.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures $1 failed"
        exit 1
    fi
    echo "$2"
    exit 0
}
