# shellcheck shell=bash
# Sourced by the test scripts: a scratch directory and the process groups
# the script starts, which go when it ends (but for a SIGKILL, which no
# script sees); failures that are counted as they are found and decide the
# script's exit status at the end; waiting for a condition; and a step's own
# time limit.

tmp=$(mktemp -d)
# Processes started with setsid, each the leader of its group: ended with
# SIGTERM, as a cancelled job's, and waited for.
groups=()
trap '[ ${#groups[@]} -eq 0 ] || { kill -TERM -- "${groups[@]/#/-}" 2>/dev/null; wait "${groups[@]}" 2>/dev/null; }
    rm -rf "$tmp"' EXIT
failures=0

# fail WHAT: one failed check; $subject, when set, names what was checked.
fail() {
    echo "FAIL ${subject:+$subject: }$*"
    failures=$((failures + 1))
}

# copy_sources SOURCE_DIR COPY: the files that git tracks in SOURCE_DIR, as
# its work tree has them, into the directory COPY; ends the script if it
# cannot.
copy_sources() {
    mkdir -p "$2"
    git -C "$1" ls-files -z | (cd "$1" && tar --null -T - -c) | tar -x -C "$2" ||
        { echo "FAIL cannot copy the tracked sources of $1"; exit 1; }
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

# wait_until CONDITION...: waits until CONDITION holds, for up to $limit s,
# which the script sets.
wait_until() {
    local i
    for ((i = 0; i < ${limit:?} * 10; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# ended PID: the script's child PID has ended.
ended() { ! kill -0 "$1" 2>/dev/null; }

# within SECONDS LOG WHAT PROGRESS COMMAND...: runs COMMAND, its output to
# LOG, in a process group of its own, for at most SECONDS (times
# PLLPEEK_TIME_SCALE). Past that it fails, saying that it waited for WHAT and,
# from the function PROGRESS, how far that got; it stops COMMAND and returns
# 124. Else it returns COMMAND's status.
within() {
    local limit=$(($1 * ${PLLPEEK_TIME_SCALE:-1})) log=$2 what=$3 progress=$4 pid
    shift 4
    setsid "$@" >"$log" 2>&1 &
    pid=$!
    groups+=("$pid")
    if wait_until ended "$pid"; then
        wait "$pid"
        return
    fi
    fail "waited $limit s for $what: $("$progress")"
    kill -TERM -- "-$pid"
    wait "$pid"
    return 124
}
