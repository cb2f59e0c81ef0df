#!/usr/bin/env bash
# Runs pllpeek on an emulated board with register values of your choosing.
# Needs no root. Standard output, standard error and the exit status are
# pllpeek's own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/register-page.sh"
me=${0##*/}

usage() {
    cat <<EOF
usage: $me [--kernel] [--pllpeek FILE] [PLL_A PLL_B PLL_C CPU_DIV AHB_DIV RAM_DIV]

Runs an ARM pllpeek on an emulated board whose clock registers hold the
values you give, and prints what pllpeek prints.

  (default)       an ARM9TDMI-class core (qemu-arm -cpu ti925t), the oldest
                  core pllpeek supports, in user mode: qemu stands in for an
                  EABI kernel of 2.6.16 and a page file for /dev/mem
  --kernel        a real Linux kernel instead: Debian 12's ARM multiplatform
                  kernel on qemu's virt board, an ARMv7 core (Cortex-A15), with
                  the registers in emulated physical memory at 0xD8130000;
                  boots in a few seconds
  --pllpeek FILE  the static ARM executable to run
                  (default: build/armv4t/pllpeek, which tools/setup.sh builds)
  -h, --help      this text

Registers: all six or none, each 32 bits, in hex with 0x (0x10e) or in
decimal (270). Without them the board is a plausible one:
0x10e 0x10a 0x110 2 2 4, that is PLL A 700 MHz with CPU divider 2 and AHB
divider 2, PLL C 800 MHz with RAM divider 4.

Exit status: pllpeek's, or 2 when the board cannot run it (a bad argument,
a missing executable, a board that does not start).
EOF
}

die() {
    echo "$me: $*" >&2
    exit 2
}

kernel=no
pllpeek=$(dirname "$here")/build/armv4t/pllpeek
pllpeek_given=no
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) usage; exit 0 ;;
    --kernel) kernel=yes; shift ;;
    --pllpeek)
        [ $# -ge 2 ] && [ -n "$2" ] || die "--pllpeek needs a file"
        pllpeek=$2 pllpeek_given=yes
        shift 2
        ;;
    --) shift; break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    set -- 0x10e 0x10a 0x110 2 2 4
elif [ $# -ne 6 ]; then
    die "give all six registers or none, not $# (see --help)"
fi
register_values_ok "$@" || exit 2

setup_hint=
[ "$pllpeek_given" = yes ] || setup_hint="; run tools/setup.sh first"
if [ -d "$pllpeek" ]; then
    die "$pllpeek is a directory, not an executable"
elif [ ! -f "$pllpeek" ]; then
    die "no such file: $pllpeek$setup_hint"
fi
# ELF, 32-bit, little-endian, ARM (machine 40).
read -ra header < <(od -A n -t u1 -N 20 -w20 "$pllpeek") || true
if [ "${header[*]:0:6}" != "127 69 76 70 1 1" ] || [ "${header[18]:-}" != 40 ] || [ "${header[19]:-}" != 0 ]; then
    die "$pllpeek is not a 32-bit ARM executable"
fi
[ -x "$pllpeek" ] || die "$pllpeek is not executable (chmod +x)"

board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT

if [ "$kernel" = no ]; then
    # qemu-arm looks absolute paths up under -L first: /dev/mem is the page file.
    mkdir "$board/dev"
    write_register_page "$board/dev/mem" mem "$@"
    status=0
    qemu-arm -cpu ti925t -r 2.6.16 -L "$board" "$pllpeek" || status=$?
    exit "$status"
fi

write_register_page "$board/page" page "$@"
echo "run pllpeek /pllpeek" >"$board/runs"
"$here/kernel-board.sh" "$pllpeek" "$board/page" "$board/runs" "$board/results" || exit 2
cat "$board/results/pllpeek.stdout"
cat "$board/results/pllpeek.stderr" >&2
exit "$(cat "$board/results/pllpeek.status")"
