#!/usr/bin/env bash
# Every command refuses what it does not take, doing nothing. Every command
# under tools/, for people (tools/*.sh) and for the other commands
# (tools/libexec/), answers -h and --help with its usage, named as run from
# the top of the tree, ending on the line of -h and --help, status 0, and
# does nothing else; an option it does not take gets one line on standard
# error and status 2, before any work; a path that is not there gets one
# line, the command's own, status 1; and tools/setup.sh on a system other
# than Debian 12 or 13 says so in one line, status 1, and does nothing. Each
# runs in a copy of the tracked sources, with a PATH whose package tools,
# build tools, emulators and compilers are stand-ins that record being
# called, and a HOME of its own: nothing may be called, and nothing written in
# the copy or in HOME.
#   check_commands.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
source "$(dirname "$0")/checks.sh"

copy=$tmp/tree
mkdir "$tmp/bin" "$tmp/home"
copy_sources "$source_dir" "$copy"
for tool in sudo apt-get apt-cache dpkg dpkg-deb dpkg-source cmake ctest make patch git gzip \
    qemu-arm qemu-system-arm cc gcc g++ c++ arm-linux-gnueabi-gcc arm-linux-gnueabi-g++ \
    arm-linux-gnueabihf-gcc arm-linux-gnueabihf-g++ arm-none-eabi-gcc taskset curl "qemu-$(uname -m)" ninja; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$tmp" >"$tmp/bin/$tool"
    chmod +x "$tmp/bin/$tool"
done

# try SCRIPT ARGS...: runs the copy's script, leaving $status, $tmp/out, $tmp/err.
try() {
    : >"$tmp/called"
    touch "$tmp/stamp"
    (cd "$copy" && HOME=$tmp/home PATH=$tmp/bin:$PATH timeout 20 "$@" </dev/null >"$tmp/out" 2>"$tmp/err")
    status=$?
    [ -s "$tmp/called" ] && fail "called $(tr '\n' ';' <"$tmp/called")"
    local written
    written=$(find "$copy" "$tmp/home" -newer "$tmp/stamp" | head -n 5)
    [ -z "$written" ] && return 0
    fail "wrote $(tr '\n' ' ' <<<"$written")"
}

scripts=()
for script in "$copy"/tools/*.sh "$copy"/tools/libexec/*.sh; do
    # A library to source is no command.
    [ -x "$script" ] || continue
    script=${script#"$copy"/}
    scripts+=("$script")
    for flag in --help -h; do
        subject="$script $flag"
        try "$script" "$flag"
        [ "$status" -eq 0 ] || fail "status $status: $(cat "$tmp/err")"
        head -n 1 "$tmp/out" | grep -q "^usage: $script\( \|$\)" ||
            fail "no usage line that names it from the top first: $(head -n 1 "$tmp/out")"
        [ "$(tail -n 1 "$tmp/out")" = "  -h, --help  this text" ] || fail "does not end on -h and --help"
        [ "$(wc -l <"$tmp/out")" -ge 3 ] || fail "says too little to tell what it does: $(cat "$tmp/out")"
        [ -s "$tmp/err" ] && fail "writes to stderr: $(cat "$tmp/err")"
    done

    subject="$script --no-such-option"
    try "$script" --no-such-option
    [ "$status" -eq 2 ] || fail "status $status, want 2"
    [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "want one line on stderr, got: $(cat "$tmp/err")"
    [ -s "$tmp/out" ] && fail "writes to stdout: $(cat "$tmp/out")"
done

# A path that is not there is said in one line, the command's own.
#   case                         | command and arguments                           | its one line
while IFS='|' read -r name command line; do
    subject=${name%"${name##*[! ]}"} line=${line# }
    read -ra command <<<"$command"
    try "${command[@]}"
    [ "$status" -eq 1 ] || fail "status $status, want 1"
    [ "$(cat "$tmp/err")" = "$line" ] || fail "want the one line '$line', got: $(cat "$tmp/err")"
done <<'CASES'
a folder that is not there   | tools/private-dev.sh /nonexistent true          | private-dev.sh: no folder /nonexistent
a page in no folder          | tools/register-page.sh /nodir/x.mem 1 2 3 4 5 6 | register-page.sh: cannot write /nodir/x.mem: No such file or directory
CASES

# Elsewhere than on Debian 12 or 13, setup.sh says in one line what it
# supports and does nothing, unless asked to go on.
subject="tools/setup.sh on Ubuntu"
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount)
printf '%s\n' ID=ubuntu 'VERSION_ID="24.04"' 'PRETTY_NAME="Ubuntu 24.04.1 LTS"' >"$tmp/os-release"
# shellcheck disable=SC2016 # the inner shell expands these
try "${namespace[@]}" sh -c 'mount --bind "$1" /etc/os-release && shift && exec "$@"' sh "$tmp/os-release" tools/setup.sh
[ "$status" -eq 1 ] || fail "status $status, want 1"
[ "$(cat "$tmp/err")" = "setup.sh: pllpeek sets up on Debian 12 and 13, not on Ubuntu 24.04.1 LTS; tools/setup.sh --any-system tries" ] ||
    fail "does not say in one line what it supports: $(cat "$tmp/err")"

finish "command checks" "${#scripts[@]} commands answer --help and -h, and refuse an unknown option, doing nothing else;\
 setup.sh goes on only on Debian 12 and 13"
