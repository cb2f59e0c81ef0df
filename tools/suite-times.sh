#!/usr/bin/env bash
# usage: tools/suite-times.sh
#
# Runs tools/test.sh quiet, then beside another session that keeps every
# core busy (a busy loop per core under setsid, as another user's build
# would), and prints each test's time in both runs against its time limit,
# marking a test whose busy time reaches half its limit. Run it with
# everything built (tools/test.sh once), on a machine with nothing else to do.
set -uo pipefail
source "$(dirname "$0")/lib/command.sh"
takes_no_arguments "$@"
cd "$(dirname "$0")/.." || exit 1
source tools/lib/suite.sh
out=$(mktemp -d)
busy=()
trap 'kill "${busy[@]}" 2>/dev/null; rm -rf "$out"' EXIT

# run NAME: runs the suite, its output to $out/NAME, and says how it went.
run() {
    local start=$SECONDS status=0
    tools/test.sh >"$out/$1" 2>&1 || status=$?
    echo "$1: tools/test.sh ended with status $status after $((SECONDS - start)) s" >&2
}

run quiet
for _ in $(seq "$(nproc)"); do
    setsid bash -c 'while :; do :; done' &
    busy+=("$!")
done
run busy
kill "${busy[@]}"
busy=()

for preset in $(presets); do
    time_limits "$preset" | sed "s/^/$preset /"
done >"$out/limits"
python3 -c '
import re, sys
limits = {}
for line in open(sys.argv[3]):
    preset, name, limit = line.split()
    limits[preset, name] = float(limit)
def times(path):
    found, preset = {}, None
    for line in open(path):
        m = re.match(r"== the .* tests: (\S+)$", line)
        if m:
            preset = m.group(1)
        m = re.search(r"Test +#\d+: (\S+) \.+\W*(\S+(?: \S+)?) +([\d.]+) sec", line)
        if m:
            found[preset, m.group(1)] = (float(m.group(3)), m.group(2))
    return found
quiet, busy = times(sys.argv[1]), times(sys.argv[2])
print("| preset | test | limit | quiet | beside busy loops | busy / limit |")
print("|---|---|---|---|---|---|")
def show(t):
    return "-" if t[0] is None else f"{t[0]:.1f} s" + ("" if t[1] == "Passed" else f" ({t[1]})")
for key in sorted(set(quiet) | set(busy), key=lambda k: -busy.get(k, (0, ""))[0]):
    limit = limits[key]
    q, b = quiet.get(key, (None, "")), busy.get(key, (None, ""))
    share = "-" if b[0] is None else f"{b[0] / limit:.0%}" + (" **half or more**" if b[0] >= limit / 2 else "")
    print(f"| {key[0]} | {key[1]} | {limit:.0f} s | {show(q)} | {show(b)} | {share} |")
' "$out/quiet" "$out/busy" "$out/limits"
