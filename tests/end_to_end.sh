#!/usr/bin/env bash
# Runs a pllpeek executable, unmodified, against register pages of our own:
# the hand-written cases of report_cases.txt, random pages against the
# model (MODEL, report-model), and every way a run can fail.
#   end_to_end.sh [--only report|core] --writer WRITER [--watch PLUGIN] MODEL [EMULATOR ARGS...] PLLPEEK
# Each run happens in a private mount namespace whose /dev holds only what
# the case puts there, so no real /dev/mem is ever touched. --only picks the
# report cases (pages in, text out) or the cases that exercise every path of
# the executable once, which is what each further core generation needs.
# Nothing may write the page file: with PLUGIN, the watch of the page
# (page_watch.so), each run goes under the emulator, the host's own for a
# native PLLPEEK, and every access it makes to the page is seen, whatever
# the file's filesystem; without it, a write shows only in the file's time,
# which a tmpfs keeps. First WRITER (page_writer), which writes a register
# with the value it holds, must be seen, or nothing runs.
set -uo pipefail

only=all watch=''
while [ $# -gt 0 ]; do
    case $1 in
    --only) only=$2 ;;
    --writer) writer=$2 ;;
    --watch) watch=$2 ;;
    *) break ;;
    esac
    shift 2
done
report_model=$1
shift
emulator=("${@:1:$#-1}") pllpeek=${!#}
here=$(cd "$(dirname "$0")" && pwd)
register_page=$here/../tools/register-page.sh
private_dev=$here/../tools/private-dev.sh
# A run takes about a second; one that takes ten never ends by itself.
run_limit=$((10 * ${PLLPEEK_TIME_SCALE:-1}))

source "$here/checks.sh"
source "$here/report_checks.sh"
source "$here/page_watch.sh"
source "$here/../tools/lib/qemu-user.sh"
if [ -n "$watch" ] && [ ${#emulator[@]} -eq 0 ]; then
    emulator=("$(qemu_user "$(uname -m)")")
    command -v "${emulator[0]}" >/dev/null || { echo "FAIL no ${emulator[0]} to watch a native pllpeek with"; exit 1; }
fi

# run_pllpeek DEVICE STDIO PROGRAM [ARGS...]: DEVICE is a page file to stand
# as /dev/mem, "absent", or "unmappable" for a FIFO, which cannot be mapped
# and keeps whatever is written to it. STDIO is "capture", "full" (standard
# output on /dev/full), or the standard streams to close: "closed:1",
# "closed:0,1,2" and so on. Standard output goes to $tmp/stdout and standard
# error to $tmp/stderr where they are open; with a watch, its record to
# $tmp/watch.
run_pllpeek() {
    local device=$1 stdio=$2 dev=$tmp/dev close='' machine=() watching=()
    shift 2
    rm -f "$tmp/watch"
    [ -z "$watch" ] || watching=(-plugin "$watch,offset=0xD8130000,record=$tmp/watch")
    rm -rf "$dev" && mkdir "$dev"
    case $device in
    # Without a page, a run must not fall through to the machine's /dev/mem:
    # here the machine's own is a decoy page, which must stay unread.
    absent) machine=("$private_dev" "$decoy_dev") ;;
    unmappable) mkfifo "$dev/mem" && exec {fifo}<>"$dev/mem" ;;
    *) ln "$device" "$dev/mem" ;;
    esac
    local stdout=$tmp/stdout
    : >"$tmp/stdout" && : >"$tmp/stderr"
    case $stdio in
    full) stdout=/dev/full ;;
    closed:*) close=${stdio#closed:} ;;
    esac
    # shellcheck disable=SC2016 # the inner shell expands these
    timeout --kill-after=2 "$run_limit" "${machine[@]}" "$private_dev" "$dev" bash -c '
        close=$1
        shift
        case ,$close, in *,0,*) exec 0<&- ;; esac
        case ,$close, in *,1,*) exec 1>&- ;; esac
        case ,$close, in *,2,*) exec 2>&- ;; esac
        exec "$@"' run-pllpeek "$close" ${emulator[@]+"${emulator[@]}"} ${watching[@]+"${watching[@]}"} "$@" \
        >"$stdout" 2>"$tmp/stderr"
    local status=$?
    if [ "$device" = unmappable ]; then
        dd iflag=nonblock status=none <&"$fifo" >"$tmp/written" 2>/dev/null
        exec {fifo}<&-
    fi
    return "$status"
}

if ! err=$("$private_dev" "$tmp" true 2>&1); then
    echo "FAIL cannot make a private mount namespace: $err"
    exit 1
fi

# What a stray write to a page file would change: its size, the blocks it
# has allocated (a write anywhere outside the register page allocates one),
# its modification time, its first page, where a standard stream's text would
# land, and the register page's bytes.
device_state() {
    stat -c '%s %b %y' "$1"
    od -A x -t x4 -N 4096 "$1"
    od -A x -t x4 -j $((0xD8130000)) -N 4096 "$1"
}

# A write that leaves the page's bytes as they were must show where the
# runs go: in the watch's record, or else in the page file's state.
"$register_page" "$tmp/written.mem" 0x10e 0x10a 0x110 2 2 4 || exit 1
state_before=$(device_state "$tmp/written.mem")
sleep 0.01
run_pllpeek "$tmp/written.mem" capture "$writer"
status=$?
subject="a write of a register's value, by $writer"
if [ "$status" -ne 0 ]; then
    fail "status $status: $(cat "$tmp/stderr")"
elif [ -n "$watch" ] && ! grep -q '^store 0xD8130200 32 .* user$' "$tmp/watch"; then
    fail "the watch ($watch) does not see it here: its record is '$(tr '\n' ';' <"$tmp/watch" 2>/dev/null)'"
elif [ -z "$watch" ] && [ "$(device_state "$tmp/written.mem")" = "$state_before" ]; then
    fail "without a watch (tools/setup.sh builds one), only the page file's state could show it, and a write" \
        "through a mapping does not change it on the filesystem of $tmp (a tmpfs keeps the file's time)"
fi
[ "$failures" -eq 0 ] || { echo "no run of pllpeek could show a write here"; exit 1; }

# check_run NAME SETS DEVICE STDIO STATUS STDERR_PATTERN EXPECTED_REPORT [ARGS...]
# SETS names the --only sets the case belongs to: r(eport), c(ore).
check_run() {
    subject=$1
    local sets=$2 device=$3 stdio=$4 want_status=$5 want_stderr=$6 report=$7
    shift 7
    case $only in
    all) ;;
    report) [[ $sets == *r* ]] || return 0 ;;
    core) [[ $sets == *c* ]] || return 0 ;;
    esac
    local state_before
    [ -f "$device" ] && state_before=$(device_state "$device")

    run_pllpeek "$device" "$stdio" "$pllpeek" "$@"
    local status=$?

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        fail "did not finish within $run_limit s"
        echo "$failures end-to-end checks failed; stopped at the first run that hung"
        exit 1
    fi
    [ "$status" -eq "$want_status" ] || fail "exit status $status, want $want_status"
    if [ -z "$want_stderr" ]; then
        [ -s "$tmp/stderr" ] && fail "unexpected stderr: $(cat "$tmp/stderr")"
    elif [ "$(wc -l <"$tmp/stderr")" -ne 1 ] || ! grep -Eq "$want_stderr" "$tmp/stderr"; then
        fail "stderr should be one line matching '$want_stderr', got: $(cat "$tmp/stderr")"
    fi
    if [ -f "$device" ] && [ "$(device_state "$device")" != "$state_before" ]; then
        fail "the memory device changed"
    fi
    if [ "$device" = unmappable ] && [ -s "$tmp/written" ]; then
        fail "written into the memory device: $(cat -v "$tmp/written")"
    fi
    if [ -n "$watch" ] && [ -f "$device" ]; then
        # shellcheck disable=SC2046 # the six words
        watched_ok "$tmp/watch" 1 "$pllpeek" $(page_words "$device" $((0xD8130000)))
    elif [ -n "$watch" ]; then
        watched_ok "$tmp/watch" 0 "$pllpeek"
    fi
    if [ -z "$report" ]; then
        [ -s "$tmp/stdout" ] && fail "stdout should be empty, got: $(cat "$tmp/stdout")"
        return 0
    fi
    check_output "$report" "$tmp/stdout"
}

# page NAME REGS...: lays out a register page and prints its path.
page() {
    local file=$tmp/$1.mem
    shift
    "$register_page" "$file" "$@" >&2 && echo "$file"
}

# The hand-written cases, the first of them also a core case: a name, the
# page's six registers, the report's six lines.
names=() registers=() reports=()
while IFS= read -r line; do
    [[ $line == "#"* || $line != *": "* ]] && continue
    names+=("${line%%: *}") registers+=("${line#*: }")
    text=''
    for _ in 1 2 3 4 5 6; do IFS= read -r line && text+=$line$'\n'; done
    reports+=("${text%$'\n'}")
done <"$here/report_cases.txt"
[ ${#names[@]} -ne 0 ] || { echo "FAIL no cases in $here/report_cases.txt"; exit 1; }
for n in "${!names[@]}"; do
    sets=r
    [ "$n" -ne 0 ] || sets=rc
    # shellcheck disable=SC2086 # the six values
    check_run "${names[n]}" "$sets" "$(page "case$n" ${registers[n]})" capture 0 "" "${reports[n]}"
done

board=$tmp/case0.mem
board_report=${reports[0]}
decoy_dev=$tmp/decoy-dev
mkdir "$decoy_dev" && ln "$board" "$decoy_dev/mem"

#         name                           sets device      stdio      status stderr                               report
check_run "arguments ignored"            r    "$board"    capture    0      ""                                   "$board_report" -h --help x
check_run "no device"                    c    absent      capture    1      "^open: No such file or directory$"  ""
check_run "unmappable device"            c    unmappable  capture    1      "^mmap: "                            ""
check_run "no device, arguments"         -    absent      capture    1      "^open: "                            "" extra args
check_run "stdout full"                  c    "$board"    full       1      "^write: No space left on device$"   ""
check_run "stdout closed"                c    "$board"    closed:1   1      "^write: Bad file descriptor$"       ""
check_run "stdin and stdout closed"      -    "$board"    closed:0,1 1      "^write: Bad file descriptor$"       ""
check_run "stderr closed"                -    "$board"    closed:2   0      ""                                   "$board_report"
check_run "stderr closed, unmappable"    -    unmappable  closed:2   1      ""                                   ""
check_run "stdin and stderr closed"      -    "$board"    closed:0,2 0      ""                                   "$board_report"
check_run "stdout and stderr closed"     -    "$board"    closed:1,2 1      ""                                   ""
check_run "all three closed"             c    "$board"    closed:0,1,2 1    ""                                   ""
check_run "all three closed, unmappable" -    unmappable  closed:0,1,2 1    ""                                   ""

# Pages these tests have never seen, from a printed seed that replays them.
random_pages() {
    local seed=${PLLPEEK_E2E_SEED:-$(date +%s)} n name regs
    RANDOM=$seed
    echo "random pages from seed $seed"
    for n in 1 2 3 4 5 6; do
        random_registers
        printf -v name "random page%s" "$(printf " 0x%08x" "${regs[@]}")"
        check_run "$name" r "$(page "random$n" "${regs[@]}")" capture 0 "" "$(model_report "${regs[@]}")"
    done
}
[ "$only" = core ] || random_pages

finish "end-to-end checks" "all end-to-end checks passed"
