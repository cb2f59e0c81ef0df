#!/usr/bin/env bash
# A long build that runs much slower than usual says so once, naming what it
# can see of the reason, here a busy loop in another session; one that is
# not slow says nothing; and the watch never outlives its script. The test
# sets the timing: "usual" is one second.
#   slow_notice.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"
source "$source_dir/tools/lib/slow-notice.sh"
limit=$((30 * ${PLLPEEK_TIME_SCALE:-1}))

subject="a quick build"
(slow_notice_start quick 1 && sleep 0.5 && slow_notice_stop) 2>"$tmp/quick"
sleep 2.5
[ -s "$tmp/quick" ] && fail "says it is slow: $(cat "$tmp/quick")"

subject="a slow build"
setsid bash -c 'while :; do :; done' &
groups+=("$!")
# shellcheck disable=SC2094 # the watch writes what the subshell waits to read
(
    slow_notice_start slow 1
    wait_until test -s "$tmp/slow" && sleep 1.5
    slow_notice_stop
) 2>"$tmp/slow"
if [ "$(grep -c . "$tmp/slow")" -ne 1 ]; then
    fail "want one line, got: $(cat "$tmp/slow")"
elif ! grep -Eq '^slow: slower than usual, 2 s so far \(usually 1 s or less\): the load average is [0-9.]+ on [0-9]+ cores, and other sessions run (.*, )?bash(,|$)' "$tmp/slow"; then
    fail "does not say how slow and why: $(cat "$tmp/slow")"
fi

subject="a script cut off"
# shellcheck disable=SC2016 # the inner shell expands these
setsid bash -c 'source "$1"; slow_notice_start cut 100; echo "$slow_notice" >"$2"; exec sleep 100' \
    watched "$source_dir/tools/lib/slow-notice.sh" "$tmp/watch" &
script=$!
groups+=("$script")
wait_until test -s "$tmp/watch" || fail "did not start"
kill -KILL "$script"
wait "$script" 2>/dev/null
# The watch, not the script's child, has ended: gone, or a zombie where no
# init reaps it (a container's).
watch_ended() { [[ $(ps -o stat= -p "$1") != [^Z]* ]]; }
wait_until watch_ended "$(cat "$tmp/watch")" || fail "its watch outlived it by $limit s"

finish "slow-build notice checks" "a slow build says so once and why, a quick one nothing; no watch outlives its script"
