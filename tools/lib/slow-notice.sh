# shellcheck shell=bash
# Sourced by the scripts that build something long (musl, a kernel): a build
# that takes much longer than usual says so once, with what it can see of the
# reason, so that nobody takes it for hung.

# slow_notice_start WHAT USUAL: once WHAT has taken twice USUAL seconds, says
# so on standard error, once. slow_notice_stop ends the watch; it ends by
# itself, too, within a second of the script.
slow_notice_start() {
    local what=$1 usual=$2 script=$$
    (
        exec >/dev/null
        # The watch keeps none of the script's descriptors, a cache entry's
        # lock among them, past the script's own closing of them.
        for fd in /proc/"$BASHPID"/fd/*; do
            fd=${fd##*/}
            [ "$fd" -le 2 ] || eval "exec $fd>&-"
        done
        for ((waited = 0; waited < 2 * usual; waited++)); do
            sleep 1
            kill -0 "$script" 2>/dev/null || exit 0
        done
        echo "$what: slower than usual, $waited s so far (usually $usual s or less): $(busy_reason "$script")" >&2
    ) &
    slow_notice=$!
}

slow_notice_stop() {
    [ -n "${slow_notice:-}" ] || return 0
    kill "$slow_notice" 2>/dev/null || true
    wait "$slow_notice" 2>/dev/null || true
    slow_notice=
}

# busy_reason PID: what the machine shows of why PID's work is slow: the load
# average against the cores, and what runs in other sessions than PID's.
busy_reason() {
    local load cores session others
    read -r load _ </proc/loadavg
    cores=$(nproc)
    session=$(ps -o sid= -p "$1" | tr -d ' ')
    others=$(ps -eo sid=,stat=,comm= | awk -v me="$session" '$1 != me && $1 != 0 && $2 ~ /^R/ { print $3 }' |
        sort | uniq -c | sort -rn | awk '{ printf "%s%s", sep, $2; sep = ", " } END { print "" }')
    if [ -n "$others" ]; then
        echo "the load average is $load on $cores cores, and other sessions run $others"
    elif awk -v l="$load" -v c="$cores" 'BEGIN { exit !(l > c) }'; then
        echo "the load average is $load on $cores cores"
    else
        echo "the load average is $load on $cores cores and nothing else runs: a slow disk or a throttled processor?"
    fi
}
