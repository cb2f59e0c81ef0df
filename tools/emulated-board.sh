#!/usr/bin/env bash
# usage: tools/emulated-board.sh [--kernel [KIND]] [--pllpeek FILE] [--watch] [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]
#
# Runs an ARM pllpeek on an emulated board whose clock registers hold the
# values you give, and prints what pllpeek prints.
#
#   (default)        an ARM9TDMI-class core, the oldest core pllpeek
#                    supports, in user mode (tools/libexec/user-mode.sh):
#                    qemu stands in for the kernel, and a page file for
#                    /dev/mem
#   --kernel [KIND]  a real Linux kernel instead, with the registers in
#                    emulated physical memory at 0xD8130000, on the board
#                    KIND (a folder of board/), one of
#                    --kernel=KIND names it too. The word after --kernel is
#                    its KIND unless it is a register value or an option;
#                    --kernel without a KIND boots the default board.
#                    A board's kernel is fetched or built the first time it
#                    is asked for: seconds for a Debian kernel image, a few
#                    minutes for one built from Debian's Linux source, under
#                    a minute from a Linux release (tools/libexec/fetch-linux.sh
#                    tells where it finds a release).
#   --pllpeek FILE   the static ARM executable to run
#                    (default: build/armv4t/pllpeek, which tools/setup.sh builds)
#   --watch          also every access to the register page that the board's
#                    bus saw, from power-on to power-off, after pllpeek's
#                    own output on standard error, one a line as devmem
#                    names it: load|store ADDRESS WIDTH VALUE pc PC
#                    user|kernel, then "watched" and their count; in
#                    user mode, where the installed qemu-arm cannot load a
#                    plugin (Debian 13's), the first time builds one that
#                    can (tools/libexec/build-qemu-user.sh)
#
# Registers: all six or none, each 32 bits, in hex with 0x (0x10e) or in
# decimal (270), leading zeros and all (devmem's 0x0000010E, 04); a
# negative decimal is its two's complement (-1 is 0xFFFFFFFF). Without them
# the board is a plausible one:
# 0x10e 0x10a 0x110 2 2 4, that is PLL A 700 MHz with CPU divider 2 and AHB
# divider 2, PLL C 800 MHz with RAM divider 4.
#
# Exit status: pllpeek's, or 2 when the board cannot run it (a bad argument,
# a missing executable, one that is not static or needs a newer core than the
# board's, a board that does not start).

# Needs no root. Standard output, standard error and the exit status are
# pllpeek's own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib/command.sh"
source "$here/lib/registers.sh"
source "$here/lib/boards.sh"

# The help, with the boards listed where it names them.
usage() {
    print_help | awk -v boards="$(board_list)" '{ print } /KIND \(a folder of board\/\), one of$/ { print boards }'
}

# board_list: each board's name and what it is, as the help lists them.
board_list() {
    local kind width=0 default
    default=$(default_board 2>/dev/null) || true
    for kind in $(board_kinds); do ((${#kind} > width)) && width=${#kind}; done
    for kind in $(board_kinds); do
        load_board "$kind" 2>/dev/null || board_about="(board/$kind/board.conf is not a board's)"
        [ "$kind" != "$default" ] || board_about="(the default) $board_about"
        fold -s -w $((78 - 24 - width)) <<<"$board_about" | sed 's/ *$//' |
            awk -v kind="$kind" -v w="$width" '{ printf "                     %-*s  %s\n", w, NR == 1 ? kind : "", $0 }'
    done
}

# cannot_run MESSAGE: the board cannot run what it was given.
cannot_run() {
    error "$@"
    exit 2
}

# takes_value kernel WORD: WORD, after --kernel, is its KIND.
takes_value() {
    [[ $2 != -* ]] && ! register_value "$2"
}

unset option_kernel option_pllpeek
option_watch=no
parse_options 'kernel=? pllpeek= watch' "$@"
set -- "${arguments[@]}"
kernel=
if [ -n "${option_kernel+given}" ]; then
    kernel=${option_kernel:-$(default_board)} || exit 2
    load_board "$kernel" || exit 2
fi
pllpeek=$(dirname "$here")/build/armv4t/pllpeek
pllpeek_given=no
if [ -n "${option_pllpeek+given}" ]; then
    [ -n "$option_pllpeek" ] || cannot_run "--pllpeek needs a file"
    pllpeek=$option_pllpeek pllpeek_given=yes
fi
if [ $# -eq 0 ]; then
    set -- 0x10e 0x10a 0x110 2 2 4
elif [ $# -ne 6 ]; then
    cannot_run "give all six registers or none, not $# (see --help)"
fi
register_values_ok "$@" || exit 2

setup_hint=
[ "$pllpeek_given" = yes ] || setup_hint="; run tools/setup.sh first"
if [ -d "$pllpeek" ]; then
    cannot_run "$pllpeek is a directory, not an executable"
elif [ ! -f "$pllpeek" ]; then
    cannot_run "no such file: $pllpeek$setup_hint"
fi
# ELF, 32-bit, little-endian, ARM (machine 40).
read -ra header < <(od -A n -t u1 -N 20 -w20 "$pllpeek") || true
if [ "${header[*]:0:6}" != "127 69 76 70 1 1" ] || [ "${header[18]:-}" != 40 ] || [ "${header[19]:-}" != 0 ]; then
    cannot_run "$pllpeek is not a 32-bit ARM executable"
fi
[ -x "$pllpeek" ] || cannot_run "$pllpeek is not executable (chmod +x)"
# The boards hold no shared libraries: neither a program interpreter nor C library.
if readelf -lW "$pllpeek" 2>/dev/null | grep -q 'Requesting program interpreter'; then
    cannot_run "$pllpeek is dynamically linked; the boards run static executables only (PLLPEEK_STATIC=ON, the default)"
fi
# The core an executable is built for, from its ARM attributes (v4T, v5TE, v7...).
built_for=$(readelf -A "$pllpeek" 2>/dev/null | sed -n 's/^ *Tag_CPU_arch: //p') || true

# Like a shell, names the signal that ended a run (status 128 + N).
say_signal() {
    case $(($1 - 128)) in
    4) echo "Illegal instruction" >&2 ;;
    7) echo "Bus error" >&2 ;;
    11) echo "Segmentation fault" >&2 ;;
    *) [ "$1" -le 128 ] || echo "Killed by signal $(($1 - 128))" >&2 ;;
    esac
}

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
watch=$(dirname "$here")/build/armv4t/page-watch/page_watch.so
if [ "$option_watch" = yes ] && [ ! -f "$watch" ]; then
    cannot_run "no watch $watch: run tools/setup.sh first"
fi

# show_watched PAGE: the watch's record of the run on PAGE, whose register
# page lies at its start, on standard error; a load's value, which qemu 7.2
# does not give, is the page's, where nothing was stored.
show_watched() {
    [ "$option_watch" = yes ] || return 0
    local access address width value rest stored=no
    ! grep -q '^store ' "$board/watch" || stored=yes
    while read -r access address width value rest; do
        if [ "$access" = load ] && [ "$value" = - ] && [ "$stored" = no ]; then
            printf -v value '0x%08X' "$(od -A n -t u4 -j $((address - 0xD8130000 + $2)) -N 4 "$1")"
        fi
        echo "$access${address:+ $address}${width:+ $width}${value:+ $value}${rest:+ $rest}"
    done <"$board/watch" >&2
}

if [ -z "$kernel" ]; then
    case $built_for in
    "" | v4 | v4T) ;;
    *) cannot_run "$pllpeek is built for ARMv${built_for#v}, and this board is an ARMv4T core: try --kernel (ARMv7)" ;;
    esac
    mkdir "$board/dev"
    write_register_page "$board/dev/mem" mem "$@"
    # The page file is /dev/mem in a mount namespace of the run's own. Without
    # one, qemu-arm looks absolute paths up under -L first; there the page must
    # be in place, or it would open the machine's own /dev/mem.
    run=("$here/private-dev.sh" "$board/dev" "$here/libexec/user-mode.sh")
    if ! "$here/private-dev.sh" "$board/dev" true 2>/dev/null; then
        run=("$here/libexec/user-mode.sh" -L "$board")
        [ -f "$board/dev/mem" ] || cannot_run "cannot lay out the register page"
    fi
    if [ "$option_watch" = yes ]; then
        # Where it cannot, build-qemu-user.sh says why, the last word of the run.
        "$here/libexec/build-qemu-user.sh" >&2 || exit 2
        run+=(-plugin "$watch,offset=0xD8130000,record=$board/watch")
    fi
    ulimit -c 0
    status=0
    { "${run[@]}" "$pllpeek" 2>"$board/stderr"; } 2>/dev/null || status=$?
    if [ "$status" -eq 132 ] || grep -q '^qemu: uncaught target signal 4 ' "$board/stderr"; then
        cannot_run "$pllpeek ran an instruction that this ARMv4T core does not have: try --kernel (ARMv7)"
    fi
    grep -v '^qemu: uncaught target signal ' "$board/stderr" >&2 || true
    say_signal "$status"
    show_watched "$board/dev/mem" $((0xD8130000))
    exit "$status"
fi

# Where it cannot, get-kernel.sh says why, the last word of the run.
"$here/libexec/get-kernel.sh" "$kernel" >&2 || exit 2
write_register_page "$board/page" page "$@"
# As on a board long after its boot (board/common/init/init.cpp).
echo "run --settled /pllpeek" >"$board/runs"
watching=()
[ "$option_watch" = no ] || watching=(--watch "$board/watch" --watch-with "$watch")
"$here/libexec/boot-board.sh" --kernel="$kernel" ${watching[@]+"${watching[@]}"} "$pllpeek" "$board/page" \
    "$board/runs" "$board/results" || exit 2
cat "$board/results/run.stdout"
cat "$board/results/run.stderr" >&2
status=$(cat "$board/results/run.status")
say_signal "$status"
show_watched "$board/page" 0
exit "$status"
