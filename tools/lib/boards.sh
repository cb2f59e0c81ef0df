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

# load_board KIND: sets board_dir and board_SETTING for each setting of
# KIND's board.conf, empty where it has none; else says in one line on
# standard error what is wrong, and returns 1.
load_board() {
    local conf=$boards_dir/$1/board.conf setting line=0 text
    # shellcheck disable=SC2034 # for the scripts that source this
    board_dir=$boards_dir/$1 board_about='' board_default='' board_kernel='' board_config='' board_patches='' \
        board_cc='' board_dtb='' board_machine='' board_ram_start='' board_memory='' board_kernel_ram='' board_append=''
    if [[ $1 == */* || $1 == .* || ! -f $conf ]]; then
        error "no kernel '$1': $(board_kinds | sed ':a; N; s/\n/, /; ba' | sed 's/\(.*\), /\1 or /') (see --help)"
        return 1
    fi
    while IFS= read -r text || [ -n "$text" ]; do
        line=$((line + 1))
        [[ $text =~ ^[[:space:]]*(#.*)?$ ]] && continue
        if [[ $text =~ ^([a-z_]+)=(.*)$ ]] && [[ " ${board_settings[*]} " == *" ${BASH_REMATCH[1]} "* ]]; then
            printf -v "board_${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}"
        else
            error "board/$1/board.conf, line $line: not one of ${board_settings[*]}: $text"
            return 1
        fi
    done <"$conf"
    for setting in about kernel machine ram_start memory kernel_ram; do
        local value=board_$setting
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
