# shellcheck shell=bash
# Sourced by the scripts that fetch, build or boot the emulated boards, and by
# their tests: the one place that reads a board. A board is a folder of
# board/ whose board.conf says, one NAME=VALUE a line, what it is:
#   about       one line that tells people what the board is, naming its
#               kernel's Linux as "Linux VERSION"
#   default     yes on the board that --kernel alone boots
#   kernel      where its kernel comes from:
#                 debian-image PACKAGE SERIES  the newest PACKAGE of Linux
#                                              SERIES in the Debian archive
#                 debian-source PACKAGE        a Debian linux-source-X.Y,
#                                              built
#                 release PINS                 the Linux release that the
#                                              file PINS pins,
#                                              linux-VERSION.hash, built
#   config+=    a built kernel's configuration fragment, on top of
#               allnoconfig; each line adds its files, in order
#   patches+=   patches a built kernel's source takes, as paths or patterns;
#               each line adds its files, in order
#   cc          flags a built kernel's compiler takes before the kernel's own
#   dtb         the device tree a built kernel makes and boots with, from
#               arch/arm/boot/dts; none: the board passes ATAGs
#   machine     qemu's machine and core: MACHINE CPU
#   ram_start   where the board's memory starts
#   ram_region  where qemu's region of that memory lies, where ram_start
#               mirrors it; by default ram_start
#   memory      how much memory qemu gives it
#   kernel_ram  how much of it the kernel takes (mem=)
#   append      what the kernel's command line adds
#   include     a file of such lines, read in its place: what several boards
#               share, written once
# A path is read from the folder of the file that names it. A later line
# wins over an earlier one, but for the lists, to which it adds. Beside
# board.conf, expected.conf says what the board's kernel must answer
# (tests/kernel_board.sh).

source "$(dirname "${BASH_SOURCE[0]}")/command.sh"
boards_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
boards_dir=$boards_top/board

# board_kinds: the boards' names, one a line.
board_kinds() {
    local conf
    for conf in "$boards_dir"/*/board.conf; do
        [ -f "$conf" ] || continue
        conf=${conf%/board.conf}
        echo "${conf##*/}"
    done | LC_ALL=C sort
}

# read_settings FILE PREFIX NAME...: for each NAME, sets PREFIX_NAME from
# FILE's lines NAME=VALUE, empty where none says it, and PREFIX_NAME_at to
# the file and line that said it. A NAME ending in "+" is a list of files,
# the array PREFIX_NAME, to which each line NAME+=PATH... adds. Else says in
# one line on standard error, naming the file and line, what is wrong, and
# fails.
read_settings() {
    local file=$1 prefix=$2 name
    shift 2
    for name; do
        if [[ $name == *+ ]]; then
            declare -ga "${prefix}_${name%+}=()"
        else
            printf -v "${prefix}_$name" '%s' ''
            printf -v "${prefix}_${name}_at" '%s' ''
        fi
    done
    read_lines "$file" "$prefix" 1 "$@"
}

# read_lines FILE PREFIX DEPTH NAME...: read_settings' reading of one file,
# DEPTH includes deep.
read_lines() {
    local file=$1 prefix=$2 depth=$3 line=0 text where dir path word
    local -a found
    shift 3
    where=${file#"$boards_top"/} dir=$(dirname "$file")
    while IFS= read -r text || [ -n "$text" ]; do
        line=$((line + 1))
        [[ $text =~ ^[[:space:]]*(#.*)?$ ]] && continue
        if [[ $text =~ ^include=(.+)$ ]]; then
            path=$(realpath -m "$dir/${BASH_REMATCH[1]}")
            if [ ! -f "$path" ]; then
                error "$where, line $line: $text: no file ${path#"$boards_top"/}"
                return 1
            fi
            if [ "$depth" -ge 8 ]; then
                error "$where, line $line: $text: includes nest more than 8 deep"
                return 1
            fi
            read_lines "$path" "$prefix" $((depth + 1)) "$@" || return 1
        elif [[ $text =~ ^([a-z_0-9]+)\+=(.*)$ ]] && [[ " $* " == *" ${BASH_REMATCH[1]}+ "* ]]; then
            # shellcheck disable=SC2178 # a name for each line's list
            local -n list=${prefix}_${BASH_REMATCH[1]}
            for word in ${BASH_REMATCH[2]}; do
                mapfile -t found < <(cd "$dir" && compgen -G "$word" | LC_ALL=C sort)
                if [ ${#found[@]} -eq 0 ]; then
                    error "$where, line $line: $text: no file $word in ${dir#"$boards_top"/}"
                    return 1
                fi
                for path in "${found[@]}"; do list+=("$(realpath "$dir/$path")"); done
            done
            unset -n list
        elif [[ $text =~ ^([a-z_0-9]+)=(.*)$ ]] && [[ " $* " == *" ${BASH_REMATCH[1]} "* ]]; then
            printf -v "${prefix}_${BASH_REMATCH[1]}" '%s' "${BASH_REMATCH[2]}"
            printf -v "${prefix}_${BASH_REMATCH[1]}_at" '%s' "$where, line $line"
        else
            error "$where, line $line: not one of include $*: $text"
            return 1
        fi
    done <"$file"
}

# load_board KIND: reads KIND's board.conf, checking every line, into
# board_dir, board_SETTING for each setting (board_config and board_patches
# arrays of absolute paths) and, from its kernel line:
#   board_kernel_from     debian-image, debian-source or release
#   board_kernel_package  the Debian package, for a Debian kernel
#   board_kernel_series   the Linux series of a Debian image
#   board_kernel_pins     the release's pins, an absolute path
#   board_linux_version   the Linux version that the line names
# and from its machine line board_machine_name and board_cpu. Else says in
# one line on standard error what is wrong and where, and fails.
# shellcheck disable=SC2034,SC2154 # for the scripts that source this; read_settings'
load_board() {
    local setting value words
    board_dir=$boards_dir/$1
    if [[ $1 == */* || $1 == .* || ! -f $board_dir/board.conf ]]; then
        error "no kernel '$1': $(board_kinds | sed ':a; N; s/\n/, /; ba' | sed 's/\(.*\), /\1 or /') (see --help)"
        return 1
    fi
    read_settings "$board_dir/board.conf" board about default kernel config+ patches+ cc dtb machine ram_start \
        ram_region memory kernel_ram append || return 1
    for setting in about kernel machine ram_start memory kernel_ram; do
        value=board_$setting
        [ -n "${!value}" ] && continue
        error "board/$1/board.conf has no $setting"
        return 1
    done
    board_kernel_from='' board_kernel_package='' board_kernel_series='' board_kernel_pins='' board_linux_version=''
    read -ra words <<<"$board_kernel"
    case "${words[0]} ${#words[@]}" in
    "debian-image 3")
        board_kernel_package=${words[1]} board_kernel_series=${words[2]} board_linux_version=${words[2]}
        [[ ${words[1]} =~ ^linux-image-[a-z0-9-]+$ && ${words[2]} =~ ^[0-9]+\.[0-9]+$ ]] ||
            { kernel_line_error "not a linux-image-FLAVOUR and a series X.Y"; return 1; }
        ;;
    "debian-source 2")
        board_kernel_package=${words[1]} board_linux_version=${words[1]#linux-source-}
        [[ ${words[1]} =~ ^linux-source-[0-9]+\.[0-9]+$ ]] ||
            { kernel_line_error "not a linux-source-X.Y"; return 1; }
        ;;
    "release 2")
        board_kernel_pins=$(realpath -m "$boards_top/$(dirname "${board_kernel_at%, line *}")/${words[1]}")
        board_linux_version=${board_kernel_pins##*/linux-} board_linux_version=${board_linux_version%.hash}
        [[ $board_kernel_pins =~ /linux-[0-9]+\.[0-9]+(\.[0-9]+)?\.hash$ ]] ||
            { kernel_line_error "pins a file not named linux-VERSION.hash"; return 1; }
        [ -f "$board_kernel_pins" ] ||
            { kernel_line_error "no file ${board_kernel_pins#"$boards_top"/}"; return 1; }
        ;;
    *)
        kernel_line_error "not debian-image PACKAGE SERIES, debian-source PACKAGE or release PINS"
        return 1
        ;;
    esac
    board_kernel_from=${words[0]}
    if ! [[ $board_about =~ Linux\ ${board_linux_version//./\\.}([^.0-9]|\.([^0-9]|$)|$) ]]; then
        error "$board_about_at: its about line does not name its kernel, Linux $board_linux_version"
        return 1
    fi
    read -r board_machine_name board_cpu value <<<"$board_machine"
    if [ -z "$board_cpu" ] || [ -n "$value" ]; then
        error "$board_machine_at: machine=$board_machine: not qemu's MACHINE and CPU"
        return 1
    fi
}

# kernel_line_error WHY: the board's kernel line is wrong, as WHY says.
kernel_line_error() {
    error "$board_kernel_at: kernel=$board_kernel: $1"
}

# default_board: the name of the one board whose board.conf says default=yes.
# shellcheck disable=SC2154 # load_board's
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
