#!/usr/bin/env bash
# usage: tools/libexec/boot-board.sh [--kernel KIND] [--init FILE] [--memory SIZE] [--append ARGS]
#                                    [--page-after FILE] [--add PROGRAM]
#                                    [--watch FILE [--watch-with PLUGIN]] PLLPEEK PAGE RUNS RESULTS
#
# Boots an emulated board (a folder of board/) with its real Linux kernel and
# a register page at physical address 0xD8130000, and runs pllpeek there. Its
# initramfs holds pllpeek as /pllpeek, RUNS as /runs and the board's init
# (board/common/init/), which runs each line of RUNS:  NAME [--user]
# [--close-stdout] [--count-calls] PROGRAM [ARGS] (init.cpp tells them all).
# Needs no root.
# PAGE is the 4096-byte register page. RESULTS, a directory, receives
# console.log (the kernel's boot messages, then the runs' lines: the init
# quiets the kernel when it starts) and, per run, NAME.stdout, NAME.stderr,
# NAME.kernel (the kernel's log during the run), NAME.calls (with
# --count-calls: "NUMBER COUNT" per call made) and NAME.status.
#   --kernel KIND      the board, by default the one whose board.conf says
#                      default=yes; its kernel must be in .deps/kernels/KIND
#                      (tools/libexec/get-kernel.sh)
#   --init FILE        the board's init, default build/armv4t/board/init
#   --memory SIZE      emulated memory in place of the board's, which is
#                      enough that the page's address is memory to the
#                      emulator
#   --append ARGS      kernel arguments in place of the board's mem=, with
#                      which the kernel keeps its RAM below the page and maps
#                      the page like a device
#   --page-after FILE  the register page as the board's memory held it when
#                      the board stopped
#   --add PROGRAM      another program for the runs, as /NAME, NAME its file's
#                      name
#   --watch FILE       every access to the register page from power-on to
#                      power-off, as the watch records it into FILE
#                      (board/common/watch/page_watch.c)
#   --watch-with PLUGIN  the watch, default
#                      build/armv4t/page-watch/page_watch.so
# PLLPEEK_TIME_SCALE=N allows a slow machine N times the 90 s a board gets.
# shellcheck disable=SC2154 # board_SETTING, which load_board sets
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$(dirname "$here")")
source "$here/../lib/command.sh"
source "$here/../lib/boards.sh"

option_kernel='' option_init=$top/build/armv4t/board/init option_memory='' option_page_after='' option_add=''
option_watch='' option_watch_with=$top/build/armv4t/page-watch/page_watch.so
unset option_append
parse_options 'kernel= init= memory= append= page-after= add= watch= watch-with=' "$@"
set -- "${arguments[@]}"
[ $# -eq 4 ] || usage_error "give PLLPEEK PAGE RUNS RESULTS, not $# arguments (see --help)"
pllpeek=$1 page=$2 runs=$3 results=$4
kernel=$option_kernel init=$option_init memory=$option_memory page_after=$option_page_after

[ -n "$kernel" ] || kernel=$(default_board) || exit 2
load_board "$kernel" || exit 2
files=$top/.deps/kernels/$kernel
board=(-M "$board_machine_name" -cpu "$board_cpu" -kernel "$files/zImage")
[ -z "$board_dtb" ] || board+=(-dtb "$files/${board_dtb##*/}")
memory=${memory:-$board_memory}
# Of qemu's words, those that are paths (the kernel and its device tree) must
# be there: qemu's own message would not say which command makes them.
for file in "${board[@]}"; do
    [[ $file != /* ]] || [ -f "$file" ] || { error "no $file: run tools/libexec/get-kernel.sh $kernel first"; exit 2; }
done
[ -f "$init" ] || { error "no board init $init: run tools/setup.sh first"; exit 2; }
[ -z "$option_add" ] || [ -f "$option_add" ] || { error "no program $option_add to add"; exit 2; }
# The watch sees the page where the board's memory holds it and, where the
# board mirrors its memory, where the qemu's region of it lies, as qemu 7.2
# reports it.
watching=()
if [ -n "$option_watch" ]; then
    [ -f "$option_watch_with" ] || { error "no watch $option_watch_with: run tools/setup.sh first"; exit 2; }
    printf -v mirror '0x%X' $((0xD8130000 - board_ram_start + ${board_ram_region:-$board_ram_start}))
    watching=(-plugin "$option_watch_with,page=0xD8130000,page=$mirror,record=$option_watch")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"
install -m 0755 "$init" "$root/init"
install -m 0755 "$pllpeek" "$root/pllpeek"
[ -z "$option_add" ] || install -m 0755 "$option_add" "$root/${option_add##*/}"
install -m 0644 "$runs" "$root/runs"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$work/initramfs"

ram=$work/ram
ram_backend=(-object "memory-backend-file,id=ram,size=$memory,mem-path=$ram,share=on" -machine memory-backend=ram)
mkdir -p "$results"
console=$results/console.log
# A board that hangs is powered off after 90 s; panic=1 turns a kernel
# panic into a restart a second later (2.6.14 takes panic=-1 for never),
# which -no-reboot turns into qemu's exit, as it does the init's restart
# after the last run. The console's carriage returns go, and the NUL that
# 2.6.14's serial driver sends as it starts the port (board/common/init/console.cpp).
limit=$((90 * ${PLLPEEK_TIME_SCALE:-1}))
start=$SECONDS
QEMU_AUDIO_DRV=none timeout "$limit" qemu-system-arm "${board[@]}" \
    -m "$memory" "${ram_backend[@]}" -nographic -no-reboot -nic none \
    -initrd "$work/initramfs" -append "panic=1 $board_append ${option_append-mem=$board_kernel_ram}" \
    -device "loader,file=$page,addr=0xD8130000,force-raw=on" ${watching[@]+"${watching[@]}"} \
    </dev/null 2>"$work/qemu.err" | tr -d '\r\000' >"$console" || true

if ! grep -qx '@@board done' "$console"; then
    error "the $kernel board did not finish its runs after $((SECONDS - start)) s (its limit: $limit s);" \
        "its console ends:"
    tail -n 15 "$console" "$work/qemu.err" >&2
    exit 1
fi
# A runs' line that something broke into would lose its bytes unseen.
broken=$(grep -a '@@' "$console" | grep -a -v -E -m 1 \
    '^@@run [^ ]+ ((stdout|stderr|kernel|calls) [A-Za-z0-9+/=]+|status [0-9]+)$|^@@board done$') && {
    error "the $kernel board's console broke into a line of its runs: $broken"
    exit 1
}
if [ -n "$page_after" ]; then
    dd if="$ram" of="$page_after" bs=4096 skip=$(((0xD8130000 - board_ram_start) / 4096)) count=1 status=none
fi
sed -n 's/^@@run \([^ ]*\) status \([0-9]*\)$/\1 \2/p' "$console" | while read -r name status; do
    for stream in stdout stderr kernel calls; do
        sed -n "s/^@@run $name $stream //p" "$console" | base64 -d >"$results/$name.$stream"
    done
    echo "$status" >"$results/$name.status"
done
