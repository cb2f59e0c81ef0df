# shellcheck shell=bash
# Sourced by the scripts that fetch, build or boot the emulated boards. A
# board is a folder of board/ whose board.conf says, one NAME=VALUE a line,
# what it is:
#   about       one line that tells people what the board is
#   default     yes on the board that --kernel alone boots
#   kernel      where its kernel comes from:
#                 debian-image PACKAGE SERIES  the newest PACKAGE of Linux
#                                              SERIES in the Debian archive
#                 debian-source PACKAGE        a Debian linux-source-X.Y,
#                                              built
#                 release PINS                 the Linux release that
#                                              the file PINS pins,
#                                              linux-VERSION.hash, a path
#                                              from the folder, built
#   config      a built kernel's configuration fragments, on top of
#               allnoconfig, as paths from the folder
#   patches     the patches a built kernel's source takes, in order, as paths
#               or patterns from the folder; by default the folder's *.patch
#   cc          flags a built kernel's compiler takes before the kernel's own
#   dtb         the device tree a built kernel makes and boots with, from
#               arch/arm/boot/dts; none: the board passes ATAGs
#   machine     qemu's machine and core: MACHINE CPU
#   ram_start   where the board's memory starts
#   memory      how much memory qemu gives it
#   kernel_ram  how much of it the kernel takes (mem=)
#   append      what the kernel's command line adds
#   include     a file of such lines, from the folder, read in its place:
#               what several boards share, written once in board/common
# Beside it, expected.conf says what the board's kernel must answer
# (tests/kernel_board.sh).

source "$(dirname "${BASH_SOURCE[0]}")/command.sh"
boards_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/board

# board_kinds: the boards' names, one a line.
board_kinds() {
    local conf
    for conf in "$boards_dir"/*/board.conf; do
        [ -f "$conf" ] || continue
        conf=${conf%/board.conf}
        echo "${conf##*/}"
    done | LC_ALL=C sort
}

board_settings=(about default kernel config patches cc dtb machine ram_start memory kernel_ram append)

# read_settings FILE PREFIX NAME...: for each line NAME=VALUE of FILE, NAME
# one of those given, sets PREFIX_NAME to VALUE, a later line over an
# earlier one. A line include=PATH, PATH from the board's folder (board_dir),
# reads PATH's lines in its place: what boards share is written once, in
# board/common, and named by each board that has it. Else says in one line
# on standard error what is wrong, and fails.
read_settings() {
    local file=$1 prefix=$2 line=0 text where
    shift 2
    where=${file#"$(dirname "$boards_dir")"/}
    while IFS= read -r text || [ -n "$text" ]; do
        line=$((line + 1))
        [[ $text =~ ^[[:space:]]*(#.*)?$ ]] && continue
        if [[ $text =~ ^include=(.+)$ ]]; then
            if [ ! -f "$board_dir/${BASH_REMATCH[1]}" ]; then
                error "$where, line $line: no ${BASH_REMATCH[1]} in board/${board_dir##*/}"
                return 1
            fi
            read_settings "$board_dir/${BASH_REMATCH[1]}" "$prefix" "$@" || return 1
        elif [[ $text =~ ^([a-z_0-9]+)=(.*)$ ]] && [[ " $* " == *" ${BASH_REMATCH[1]} "* ]]; then
            printf -v "${prefix}_${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}"
        else
            error "$where, line $line: not one of include $*: $text"
            return 1
        fi
    done <"$file"
}

# load_board KIND: sets board_dir and board_SETTING for each setting of
# KIND's board.conf, empty where it has none; else says in one line on
# standard error what is wrong, and returns 1.
load_board() {
    local setting value
    # shellcheck disable=SC2034 # for the scripts that source this
    board_dir=$boards_dir/$1 board_about='' board_default='' board_kernel='' board_config='' board_patches='' \
        board_cc='' board_dtb='' board_machine='' board_ram_start='' board_memory='' board_kernel_ram='' board_append=''
    if [[ $1 == */* || $1 == .* || ! -f $board_dir/board.conf ]]; then
        error "no kernel '$1': $(board_kinds | sed ':a; N; s/\n/, /; ba' | sed 's/\(.*\), /\1 or /') (see --help)"
        return 1
    fi
    read_settings "$board_dir/board.conf" board "${board_settings[@]}" || return 1
    for setting in about kernel machine ram_start memory kernel_ram; do
        value=board_$setting
        [ -n "${!value}" ] && continue
        error "board/$1/board.conf has no $setting"
        return 1
    done
}

# board_patch_files: the patches of the board load_board loaded, in order,
# one path a line.
board_patch_files() {
    local patch
    # shellcheck disable=SC2086 # the setting's patterns
    (cd "$board_dir" && for patch in ${board_patches:-*.patch}; do
        [ ! -f "$patch" ] || echo "$board_dir/$patch"
    done)
}

# default_board: the name of the one board whose board.conf says default=yes.
default_board() {
    local kind found=()
    for kind in $(board_kinds); do
        load_board "$kind" || return 1
        [ "$board_default" != yes ] || found+=("$kind")
    done
    if [ ${#found[@]} -ne 1 ]; then
        error "want one board with default=yes in board/*/board.conf, not ${#found[@]}: ${found[*]}"
        return 1
    fi
    echo "${found[0]}"
}
